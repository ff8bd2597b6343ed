/*
 * Reads lines into typed items under the control of a layout. The entry points wrap their lines or
 * unit in a LineSource and hand it to a Reader, whose run() fetches the first line and walks the
 * parsed fields. The walk moves a column along the current line and pairs each value field with
 * the next item. When the layout ends and items remain, run() fetches another line and walks the
 * layout's tail. The result is IOS_OK, IOS_END when the lines run out, or IOS_ERR when a field
 * cannot be read into its item.
 */
#include <cstring>

#include "textio/layout.h"
#include "textio/layout_parse.h"
#include "textio/numread.h"
#include "textio/units.h"

namespace korvan {

namespace {

// Supplies the lines of a read: from a list, or from a unit.
struct LineSource {
    std::span<const std::string> list;
    size_t used = 0;
    // Zero or more selects the unit as the source; -1 leaves the list in use.
    int32_t unit = -1;
    std::string current;

    int next() {  // IOS_OK or IOS_END
        if (unit >= 0) return READ_LINE(unit, current) ? IOS_OK : IOS_END;
        if (used >= list.size()) return IOS_END;
        current = list[used++];
        return IOS_OK;
    }
};

struct Reader {
    // The items point at the caller's variables, so values stored before an end or an error stay
    // stored.
    std::span<const RItem> items;
    LineSource& src;
    size_t next = 0;
    size_t col = 0;
    int status = IOS_OK;

    // A short line reads as if it went on in blanks: both ends are clamped to the line, but col
    // moves the full width. With "12345", col 3 and w 4, the result is "45" and col becomes 7.
    std::string_view take(int w) {
        std::string_view line = src.current;
        size_t a = col < line.size() ? col : line.size();
        size_t b = col + static_cast<size_t>(w) < line.size() ? col + static_cast<size_t>(w) : line.size();
        col += static_cast<size_t>(w);
        return line.substr(a, b - a);
    }

    bool field(const Field& f, const RItem& it) {
        switch (it.kind) {
            case RItem::Kind::TEXT: {
                int w = f.w < 0 ? it.tlen : f.w;
                std::string_view s = take(w);
                std::string padded(s);
                padded.resize(static_cast<size_t>(w), ' ');
                // Aw into a longer text: left-justified, padded; into a shorter one: its last characters.
                if (w >= it.tlen) {
                    // With w 5 and tlen 3 the copy starts at offset 2.
                    std::memcpy(it.t, padded.data() + (w - it.tlen), static_cast<size_t>(it.tlen));
                } else {
                    std::memcpy(it.t, padded.data(), static_cast<size_t>(w));
                    std::memset(it.t + w, ' ', static_cast<size_t>(it.tlen - w));
                }
                return true;
            }
            case RItem::Kind::INT: {
                // A field without a width takes no characters, and an empty field reads as 0.
                std::string_view s = take(f.w < 0 ? 0 : f.w);
                if (f.kind != Field::Kind::I) return false;
                return read_int_field(s, *it.i);
            }
            case RItem::Kind::REAL: {
                std::string_view s = take(f.w < 0 ? 0 : f.w);
                if (f.kind == Field::Kind::I) {
                    int32_t k = 0;
                    if (!read_int_field(s, k)) return false;
                    *it.r = static_cast<float>(k);
                    return true;
                }
                return read_real_field(s, f.d < 0 ? 0 : f.d, *it.r);
            }
        }
        return false;
    }

    // false when the read is over (items done, end or error)
    bool walk(const std::vector<Field>& fields) {
        for (const Field& f : fields) {
            for (int r = 0; r < f.repeat; ++r) {
                switch (f.kind) {
                    case Field::Kind::X:
                        col += static_cast<size_t>(f.w);
                        break;
                    case Field::Kind::LIT:
                        col += f.text.size();
                        break;
                    case Field::Kind::SLASH:
                        // Checked before the line is fetched, so a slash after the last item
                        // cannot turn a finished read into IOS_END.
                        if (next >= items.size()) return false;
                        status = src.next();
                        col = 0;
                        if (status != IOS_OK) return false;
                        break;
                    case Field::Kind::GROUP:
                        if (!walk(f.items)) return false;
                        break;
                    default:
                        if (next >= items.size()) return false;
                        if (!field(f, items[next++])) {
                            status = IOS_ERR;
                            return false;
                        }
                        break;
                }
            }
        }
        return true;
    }

    int run(std::string_view layout) {
        const Layout& l = parse_layout(layout);
        // The first line is fetched even when there are no items, so an empty source gives
        // IOS_END.
        status = src.next();
        if (status != IOS_OK) return status;
        bool more = walk(l.fields);
        while (more && next < items.size()) {
            size_t before = next;
            status = src.next();
            col = 0;
            if (status != IOS_OK) return status;
            more = walk(l.tail);
            // A tail that takes no item would only fetch lines until the source ran out.
            if (next == before) break;
        }
        return status;
    }
};

}  // namespace

int READ_FIELDS(std::span<const std::string> lines, std::string_view layout, std::initializer_list<RItem> items) {
    LineSource src;
    src.list = lines;
    Reader r{std::span<const RItem>(items.begin(), items.size()), src};
    return r.run(layout);
}

int READ_FIELDS(std::string_view line, std::string_view layout, std::initializer_list<RItem> items) {
    // The list and the LineSource refer to this copy, which lives until the call returns.
    std::string one(line);
    return READ_FIELDS(std::span<const std::string>(&one, 1), layout, items);
}

int READ(int32_t unit, std::string_view layout, std::initializer_list<RItem> items) {
    LineSource src;
    src.unit = unit;
    Reader r{std::span<const RItem>(items.begin(), items.size()), src};
    return r.run(layout);
}

}  // namespace korvan
