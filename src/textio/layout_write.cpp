/*
 * Turns a layout and a list of items into lines of text. Writer walks the parsed field tree,
 * collects finished lines and remembers the first number that came out as asterisks. WRITE and
 * FORMAT_LINES both run it, but only WRITE acts on that record, stopping before any line reaches a
 * file. The count functions at the end build layout text for a later write and do not write
 * themselves.
 */
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <utility>

#include "textio/layout.h"
#include "textio/layout_parse.h"
#include "textio/stop.h"
#include "textio/units.h"

namespace korvan {

namespace {

// The layout is a string_view and need not end in a zero byte, so its length is passed along with
// it.
[[noreturn]] void mismatch(std::string_view layout) {
    std::fprintf(stderr, "korvan: item does not match its field in layout \"%.*s\"\n",
                 static_cast<int>(layout.size()), layout.data());
    std::abort();
}

// The first number field of a write that its value could not be written
// in (asterisks).
struct Unwritable {
    bool any = false;
    std::string value, field;
    size_t line = 0;  // among the lines of the write
};

// Gives the field as it stands in a layout, such as F12.4, or I5 when d is -1. It is meant for the
// four number kinds only, as any kind but I, F and E comes out as G.
std::string descriptor(const Field& f) {
    const char* k = f.kind == Field::Kind::I ? "I" : f.kind == Field::Kind::F ? "F" : f.kind == Field::Kind::E ? "E" : "G";
    std::string s = k + std::to_string(f.w);
    if (f.d >= 0) s += "." + std::to_string(f.d);
    return s;
}

struct Writer {
    std::string_view layout;
    std::span<const Item> items;
    size_t next = 0;
    std::vector<std::string> lines;
    std::string line;
    // Blanks at the end of a line are never written, because end_line drops what is still waiting
    // here.
    int pending = 0;  // blanks that wait for something written after them
    Unwritable bad;

    // Only number fields pass through here, so an asterisk inside a text item is not taken for a
    // failure. The number of finished lines is also the index of the line being built.
    std::string checked(std::string s, const Field& f, const Item& it) {
        if (!bad.any && s.find('*') != std::string::npos) {
            bad.any = true;
            bad.value = it.kind == Item::Kind::INT ? std::to_string(it.i) : value_text(it.r);
            bad.field = descriptor(f);
            bad.line = lines.size();
        }
        return s;
    }

    void put(std::string_view s) {
        line.append(static_cast<size_t>(pending), ' ');
        pending = 0;
        line.append(s);
    }
    void end_line() {
        lines.push_back(line);
        line.clear();
        pending = 0;
    }

    // Without a width the whole text is written. A text that is too long keeps its first w
    // characters, and a shorter one is moved to the right: abc gives two blanks and abc in A5, and
    // ab in A2.
    std::string text_field(const Item& it, int w) {
        if (it.kind != Item::Kind::TEXT) mismatch(layout);
        std::string_view t = it.t;
        if (w < 0) return std::string(t);
        if (static_cast<int>(t.size()) >= w) return std::string(t.substr(0, static_cast<size_t>(w)));
        return std::string(static_cast<size_t>(w) - t.size(), ' ') + std::string(t);
    }
    std::string number_field(const Field& f, const Item& it) {
        if (f.kind == Field::Kind::I) {
            if (it.kind != Item::Kind::INT) mismatch(layout);
            return checked(FMT_I(it.i, f.w, f.d), f, it);
        }
        float v;
        if (it.kind == Item::Kind::REAL) {
            v = it.r;
        } else if (it.kind == Item::Kind::INT) {
            // An integer may stand in a real field; beyond 2 to the 24th a float cannot hold each
            // integer, so its last digits may change.
            v = static_cast<float>(it.i);
        } else {
            mismatch(layout);
        }
        // The converted value is wrapped again so that checked names it as a real, also when the
        // item was an integer.
        Item real(v);
        if (f.kind == Field::Kind::F) return checked(fmt_f_field(v, f.w, f.d), f, real);
        if (f.kind == Field::Kind::E) return checked(FMT_E(v, f.w, f.d), f, real);
        return checked(FMT_G(v, f.w, f.d), f, real);
    }

    // Walks the fields; false when the walk stops at a value field without an item.
    bool walk(const std::vector<Field>& fields) {
        for (const Field& f : fields) {
            for (int r = 0; r < f.repeat; ++r) {
                switch (f.kind) {
                    case Field::Kind::X:
                        pending += f.w;
                        break;
                    case Field::Kind::LIT:
                        put(f.text);
                        break;
                    case Field::Kind::SLASH:
                        end_line();
                        break;
                    case Field::Kind::GROUP:
                        if (!walk(f.items)) return false;
                        break;
                    default:
                        // The false passes up through the enclosing groups and ends the whole
                        // walk; literals reached before this field stay in the line.
                        if (next >= items.size()) return false;
                        const Item& it = items[next++];
                        put(f.kind == Field::Kind::A ? text_field(it, f.w) : number_field(f, it));
                        break;
                }
            }
        }
        return true;
    }

    // With the layout I3 and three items the first walk takes one item, and the tail is walked
    // twice more, which gives three lines. A walk that returns false has run out of items, so the
    // loop ends there.
    void run() {
        const Layout& l = parse_layout(layout);
        bool more = walk(l.fields);
        while (more && next < items.size()) {
            size_t before = next;
            end_line();
            more = walk(l.tail);
            // Without this test a tail that has no value field would add lines forever.
            if (next == before) break;  // no value field to take the rest
        }
        // The last line is always closed here, so even an empty layout gives one line.
        end_line();
    }
};

}  // namespace

std::string value_text(float v) {
    if (std::isnan(v)) return "NaN";
    if (std::isinf(v)) return v < 0.0F ? "-Infinity" : "Infinity";
    // Seven digits with sign, point and exponent take at most 13 columns, so 15 always hold them;
    // the blanks in front are then cut off. 1.5 gives .1500000E+01.
    std::string s = FMT_E(v, 15, 7);
    return s.substr(s.find_first_not_of(' '));
}

void stop_unwritable(int32_t unit, std::string_view value, std::string_view field, int32_t later) {
    STOP(" Error: " + std::string(value) + " cannot be written in its field " + std::string(field) + " in line " +
         std::to_string(lines_written(unit) + 1 + later) + " of file " + UNIT_NAME(unit));
}

std::vector<std::string> FORMAT_LINES(std::string_view layout, std::span<const Item> items) {
    Writer w;
    w.layout = layout;
    w.items = items;
    w.run();
    // The lines are a member of a local object, which the compiler would copy without the move.
    return std::move(w.lines);
}

std::vector<std::string> FORMAT_LINES(std::string_view layout, std::initializer_list<Item> items) {
    return FORMAT_LINES(layout, std::span<const Item>(items.begin(), items.size()));
}

void WRITE(int32_t unit, std::string_view layout, std::span<const Item> items) {
    Writer w;
    w.layout = layout;
    w.items = items;
    w.run();
    // Tested before the loop, so a bad field in a later line keeps the earlier lines of the same
    // write out of the file too.
    if (w.bad.any && unit != SCREEN) stop_unwritable(unit, w.bad.value, w.bad.field, static_cast<int32_t>(w.bad.line));
    for (const std::string& l : w.lines) WRITE_LINE(unit, l);
}

void WRITE(int32_t unit, std::string_view layout, std::initializer_list<Item> items) {
    WRITE(unit, layout, std::span<const Item>(items.begin(), items.size()));
}

namespace {

// The characters of N written in full, its sign included.
int32_t count_digits(int32_t n) {
    // In 64 bits the smallest int32_t can be negated without overflow. For -120 the count starts
    // at 2 for the sign and one digit, and two divisions bring it to 4.
    int64_t v = n;
    int32_t d = v < 0 ? 2 : 1;
    for (v = v < 0 ? -v : v; v >= 10; v /= 10) ++d;
    return d;
}

// The blanks that remain beside a count after it took what it needs, and
// the width of its field.
std::pair<int32_t, int32_t> count_room(int32_t n, int32_t blanks, int32_t width) {
    const int32_t d = count_digits(n);
    if (d <= width) return {blanks, width};
    // The field grows by what is missing and the blanks shrink by as much, down to 0. With 2
    // blanks and width 4, 12345 gives 1 and 5, still 6 columns; 1234567 gives 0 and 7, one column
    // more.
    const int32_t taken = d - width < blanks ? d - width : blanks;
    return {blanks - taken, d};
}

std::string blanks_layout(int32_t b) { return b > 0 ? std::to_string(b) + "X" : std::string(); }

}  // namespace

std::string count_before(int32_t n, int32_t blanks, int32_t width) {
    const auto [b, w] = count_room(n, blanks, width);
    const std::string field = "I" + std::to_string(w);
    // With no blanks left the X field is omitted altogether, so the layout has no empty entry
    // before the comma.
    return b > 0 ? blanks_layout(b) + ", " + field : field;
}

std::string count_after(int32_t n, int32_t width, int32_t blanks) {
    const auto [b, w] = count_room(n, blanks, width);
    const std::string field = "I" + std::to_string(w);
    return b > 0 ? field + ", " + blanks_layout(b) : field;
}

}  // namespace korvan
