"""No function of src takes more than 20 parameters: a long argument list
is a named bundle (README, For developers).  Reads every header and source
under SRC and names each declaration or definition with more.
Argument: the src folder."""
import os
import re
import sys

MOST = 20
# A parameter: a type (words, ::, <...>, *, &) and a name, maybe a default.
PARAM = re.compile(r"^(const\s+)?[A-Za-z_][\w:]*(<.*>)?(\s*(const|[*&]))*\s+[*&]*[A-Za-z_]\w*(\s*=.*)?$", re.S)


def strip(text):
    text = re.sub(r"//[^\n]*", "", text)
    text = re.sub(r"/\*.*?\*/", "", text, flags=re.S)
    return re.sub(r'"(\\.|[^"\\\n])*"', '""', text)


def top_level(params):
    out, depth, cur = [], 0, ""
    for c in params:
        if c in "<([{":
            depth += 1
        elif c in ">)]}":
            depth -= 1
        if c == "," and depth == 0:
            out.append(cur.strip())
            cur = ""
        else:
            cur += c
    if cur.strip():
        out.append(cur.strip())
    return out


def long_lists(text):
    """(line, name, count) of each function whose parameters are more than MOST."""
    found = []
    for m in re.finditer(r"\b([A-Za-z_]\w*)\s*\(", text):
        # The matching parenthesis.
        depth, i = 0, m.end() - 1
        while i < len(text):
            if text[i] == "(":
                depth += 1
            elif text[i] == ")":
                depth -= 1
                if depth == 0:
                    break
            i += 1
        after = text[i + 1:i + 40].lstrip()
        if not re.match(r"(const\s*)?(noexcept\s*)?(override\s*)?[{;]", after):
            continue
        params = top_level(text[m.end():i])
        if len(params) > MOST and all(PARAM.match(" ".join(p.split())) for p in params):
            found.append((text[:m.start()].count("\n") + 1, m.group(1), len(params)))
    return found


def main(src):
    bad = []
    for folder, _dirs, files in os.walk(src):
        for f in sorted(files):
            if f.endswith((".h", ".cpp")):
                path = os.path.join(folder, f)
                with open(path, encoding="utf-8", errors="replace") as fh:
                    for line, name, n in long_lists(strip(fh.read())):
                        bad.append(f"{os.path.relpath(path, src)}:{line}: {name} takes {n} parameters")
    for b in bad:
        print(b)
    print(f"{len(bad)} functions with more than {MOST} parameters")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
