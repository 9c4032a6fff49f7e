// The box an EPS is drawn in: see eps_box.h.

#include "eps_box.h"

#include "eps_section.h"

#include <QFile>
#include <QList>

#include <algorithm>
#include <array>
#include <cmath>
#include <optional>

namespace {

// A comment naming a box is short; a line is looked at no further than this.
constexpr qsizetype head_limit = 512;
constexpr qint64 chunk_size = 1 << 20;

// ImageMagick takes PostScript's default page, US Letter, where a file gives no box.
const QByteArray default_page = "0 0 612 792";

bool line_end(char c) {
    return c == '\n' || c == '\r';
}

// The comments a converter reads a box from. ImageMagick 7 also reads them after a single "%".
enum class BoxComment { None, BoundingBox, HiResBoundingBox, Other };

struct BoxCommentLine {
    BoxComment comment = BoxComment::None;
    QByteArrayView values;
};

BoxCommentLine box_comment(QByteArrayView head) {
    if (!head.startsWith('%'))
        return {};
    QByteArrayView rest = head.sliced(1);
    if (rest.startsWith('%'))
        rest = rest.sliced(1);
    static const QList<std::pair<QByteArrayView, BoxComment>> keywords{
        {"BoundingBox:", BoxComment::BoundingBox},
        {"HiResBoundingBox:", BoxComment::HiResBoundingBox},
        {"ExactBoundingBox:", BoxComment::Other},
        {"PageBoundingBox:", BoxComment::Other},
        {"PageHiResBoundingBox:", BoxComment::Other},
        {"PageMedia:", BoxComment::Other},
        {"DocumentMedia:", BoxComment::Other},
    };
    for (const auto& [keyword, comment] : keywords)
        if (rest.startsWith(keyword))
            return {comment, rest.sliced(keyword.size())};
    return {};
}

using BoxNumbers = std::array<double, 4>;

// The four numbers a box comment starts with, as a converter reads them; nothing where there
// are fewer, which a converter passes over.
std::optional<BoxNumbers> box_numbers(const QList<QByteArray>& words) {
    if (words.size() < 4)
        return std::nullopt;
    BoxNumbers numbers;
    for (int i = 0; i < 4; ++i) {
        bool ok = false;
        numbers[i] = words[i].toDouble(&ok);
        if (!ok)
            return std::nullopt;
    }
    return numbers;
}

QList<QByteArray> box_words(QByteArrayView values) {
    return values.toByteArray().simplified().split(' ');
}

// What a box comment's values say: a box, "(atend)", or nothing usable.
struct BoxValues {
    bool at_end = false;
    QByteArray box; // empty unless usable
    std::optional<BoxNumbers> numbers;
};

BoxValues box_values(QByteArrayView values) {
    const QList<QByteArray> words = box_words(values);
    if (words.first() == "(atend)")
        return {true, {}, {}};
    const std::optional<BoxNumbers> numbers = box_numbers(words);
    if (!numbers)
        return {};
    const auto [left, bottom, right, top] = *numbers;
    // Far larger than any print, and no converter's page can be that large anyway.
    const bool plain = std::all_of(numbers->begin(), numbers->end(), [](double number) {
        return std::isfinite(number) && std::abs(number) <= 1e7;
    });
    if (!plain || right <= left || top <= bottom)
        return {false, {}, numbers};
    return {false, words.first(4).join(' '), numbers};
}

// The header's comments end at "%%EndComments", or before the first line that is no header
// comment ("%" and a printable character) or that starts what follows the header.
bool header_line(QByteArrayView head) {
    if (head.size() < 2 || head[0] != '%' || head[1] <= ' ' || head[1] > '~')
        return false;
    for (const char* body : {"%%Begin", "%%End", "%%Page", "%%Trailer", "%%EOF"})
        if (head.startsWith(body))
            return false;
    return true;
}

// Which lines give or may be taken for the box, read the same way for the reading and the copy.
class BoxScan {
  public:
    enum class Role { Text, HeaderBox, OtherBox };

    Role line(QByteArrayView head) {
        const qint64 number = line_number++;
        if (number == 0) {
            dsc_file = head.startsWith("%!");
            in_header = dsc_file;
            return Role::Text;
        }
        if (in_header) {
            if (head.startsWith("%%EndComments")) {
                in_header = false;
                return Role::Text;
            }
            in_header = header_line(head);
        }
        const BoxCommentLine comment = box_comment(head);
        if (in_header)
            return header_comment(comment, number);
        if (head.startsWith("%%BeginDocument"))
            ++embedded;
        else if (head.startsWith("%%EndDocument") && embedded > 0)
            --embedded;
        else if (head.startsWith("%%Trailer") && embedded == 0)
            in_trailer = true;
        if (comment.comment == BoxComment::None)
            return Role::Text;
        // ImageMagick writes each page's box again after "%%Page:": one the same as the header's
        // changes nothing, and neither does one without numbers, which converters pass over.
        if (const std::optional<BoxNumbers> numbers = box_numbers(box_words(comment.values)))
            misleading_comments = misleading_comments || !header_gives(*numbers);
        if (in_trailer && embedded == 0) {
            const BoxValues values = box_values(comment.values);
            if (!values.box.isEmpty() && comment.comment == BoxComment::BoundingBox)
                trailer_box = values.box;
            else if (!values.box.isEmpty() && comment.comment == BoxComment::HiResBoundingBox)
                trailer_hires = values.box;
        }
        return Role::OtherBox;
    }

    EpsBox box() const {
        EpsBox box;
        box.dsc_file = dsc_file;
        box.misleading_comments =
            misleading_comments || header_box.on_second_line || header_hires.on_second_line;
        const BoxValues given = header_box.values.value_or(BoxValues{});
        if (!given.box.isEmpty()) {
            box.from = EpsBox::From::Header;
            box.bounding_box = given.box;
            box.hires_bounding_box = header_hires.values.value_or(BoxValues{}).box;
        } else if (given.at_end && !trailer_box.isEmpty()) {
            box.from = EpsBox::From::Trailer;
            box.bounding_box = trailer_box;
            box.hires_bounding_box = trailer_hires;
        } else {
            box.bounding_box = default_page;
        }
        return box;
    }

  private:
    // Whether the header's own box, or its high-resolution one, is this one.
    bool header_gives(const BoxNumbers& numbers) const {
        const auto same = [&numbers](const HeaderBox& given) {
            return given.values && !given.values->box.isEmpty() && given.values->numbers == numbers;
        };
        return same(header_box) || same(header_hires);
    }

    Role header_comment(const BoxCommentLine& comment, qint64 number) {
        HeaderBox* first = nullptr;
        if (comment.comment == BoxComment::BoundingBox)
            first = &header_box;
        else if (comment.comment == BoxComment::HiResBoundingBox)
            first = &header_hires;
        else if (comment.comment == BoxComment::None)
            return Role::Text;
        if (!first) {
            misleading_comments = true;
            return Role::OtherBox;
        }
        const BoxValues values = box_values(comment.values);
        if (!first->values) {
            first->values = values;
            first->on_second_line = number == 1;
            return Role::HeaderBox;
        }
        // A second box in the header is read instead by some, unless it says the same; then
        // it is read where the first is skipped.
        if (values.at_end != first->values->at_end || values.box != first->values->box)
            misleading_comments = true;
        else
            first->on_second_line = false;
        return Role::OtherBox;
    }

    // The first box of its kind in the header, as it was read.
    struct HeaderBox {
        std::optional<BoxValues> values;
        bool on_second_line = false; // ImageMagick 6 reads past the line after "%!PS-Adobe"
    };

    qint64 line_number = 0;
    bool dsc_file = false;
    bool in_header = false;
    bool in_trailer = false;
    qint64 embedded = 0; // depth of %%BeginDocument
    bool misleading_comments = false;
    HeaderBox header_box;
    HeaderBox header_hires;
    QByteArray trailer_box; // the last usable one
    QByteArray trailer_hires;
};

enum class LineAction { Keep, Drop, Comment };

struct LineDecision {
    LineAction action = LineAction::Keep;
    QByteArray before; // written before the line
};

// Output gathered into large writes.
class Writer {
  public:
    explicit Writer(QIODevice* out) : out(out) {}
    void write(const char* data, qsizetype size) {
        if (!out || size == 0)
            return;
        buffer.append(data, size);
        if (buffer.size() >= chunk_size)
            flush();
    }
    void write(QByteArrayView bytes) { write(bytes.data(), bytes.size()); }
    bool flush() {
        if (out && !buffer.isEmpty()) {
            ok = ok && out->write(buffer) == buffer.size();
            buffer.clear();
        }
        return ok;
    }

  private:
    QIODevice* out;
    QByteArray buffer;
    bool ok = true;
};

// Reads the section line by line, lines ending in "\n", "\r" or "\r\n"; at each line's start
// decide(head) is given its first bytes, at most head_limit of them, without the line's end.
// With out, the lines are written as decided. False when a read or a write fails or *stop is
// set. *ended tells whether the last line has its line end.
template <typename Decide>
bool walk_lines(QIODevice& in, const PostScriptSection& section, QIODevice* out,
                const std::atomic<bool>* stop, Decide&& decide, bool* ended = nullptr) {
    if (!in.seek(section.start))
        return false;
    Writer writer(out);
    QByteArray head;
    enum class Mode { Head, Copy, Skip } mode = Mode::Head;
    bool after_cr = false; // the last line ended in "\r", which a "\n" may complete
    bool line_kept = true; // the line that ended is written, its end too
    const auto start_line = [&](Mode rest) {
        const LineDecision decision = decide(QByteArrayView(head));
        writer.write(decision.before);
        line_kept = decision.action != LineAction::Drop;
        if (decision.action == LineAction::Comment)
            writer.write("% ");
        if (line_kept)
            writer.write(head);
        head.clear();
        mode = rest == Mode::Copy && !line_kept ? Mode::Skip : rest;
    };
    const auto end_line = [&](char end) {
        if (line_kept)
            writer.write(&end, 1);
        after_cr = end == '\r';
        mode = Mode::Head;
    };
    for (qint64 remaining = section.length; remaining > 0;) {
        if (stop && stop->load(std::memory_order_relaxed))
            return false;
        const QByteArray chunk = in.read(std::min(chunk_size, remaining));
        if (chunk.isEmpty())
            return false;
        remaining -= chunk.size();
        const char* at = chunk.constData();
        const char* const end = at + chunk.size();
        while (at != end) {
            if (after_cr) {
                after_cr = false;
                if (*at == '\n') {
                    if (line_kept)
                        writer.write(at, 1);
                    ++at;
                    continue;
                }
            }
            if (mode == Mode::Head) {
                const char* const limit =
                    at + std::min<qsizetype>(head_limit - head.size(), end - at);
                const char* const found = std::find_if(at, limit, line_end);
                head.append(at, found - at);
                at = found;
                if (found != limit) {
                    start_line(Mode::Head);
                    end_line(*at++);
                } else if (head.size() == head_limit) {
                    start_line(Mode::Copy);
                }
            } else {
                const char* const found = std::find_if(at, end, line_end);
                if (mode == Mode::Copy)
                    writer.write(at, found - at);
                at = found;
                if (found != end)
                    end_line(*at++);
            }
        }
    }
    const bool unended = mode != Mode::Head || !head.isEmpty();
    if (mode == Mode::Head && !head.isEmpty())
        start_line(Mode::Head);
    if (ended)
        *ended = !unended;
    return writer.flush();
}

} // namespace

EpsBox read_eps_box(QIODevice& eps, const std::atomic<bool>* stop) {
    const std::optional<PostScriptSection> section = postscript_section(eps);
    if (!section)
        return {};
    BoxScan scan;
    walk_lines(eps, *section, nullptr, stop, [&scan](QByteArrayView head) {
        scan.line(head);
        return LineDecision{};
    });
    return scan.box();
}

EpsBox read_eps_box(const QString& eps_path, const std::atomic<bool>* stop) {
    QFile file(eps_path);
    if (!file.open(QIODevice::ReadOnly))
        return {};
    return read_eps_box(file, stop);
}

bool write_box_stand_in(QIODevice& eps, const EpsBox& box, QIODevice& out,
                        const std::atomic<bool>* stop) {
    const std::optional<PostScriptSection> section = postscript_section(eps);
    if (!section)
        return false;
    // Twice, the first on the line ImageMagick 6 reads past; both say the same.
    QByteArray header;
    for (int i = 0; i < 2; ++i)
        header += "%%BoundingBox: " + box.bounding_box + '\n';
    if (!box.hires_bounding_box.isEmpty())
        header += "%%HiResBoundingBox: " + box.hires_bounding_box + '\n';
    BoxScan scan;
    qint64 line = 0;
    bool ended = false;
    const bool written = walk_lines(
        eps, *section, &out, stop,
        [&](QByteArrayView head) {
            LineDecision decision;
            if (line++ == 1)
                decision.before = header;
            switch (scan.line(head)) {
            case BoxScan::Role::Text:
                break;
            case BoxScan::Role::HeaderBox:
                decision.action = LineAction::Drop;
                break;
            case BoxScan::Role::OtherBox:
                decision.action = LineAction::Comment;
                break;
            }
            return decision;
        },
        &ended);
    // A file of one line has the box after it.
    if (written && line == 1)
        return out.write((ended ? QByteArray() : QByteArray("\n")) + header) >= 0;
    return written;
}

QString no_box_note() {
    return QStringLiteral("（バウンディングボックスの指定がないため、レターサイズ（612×792 "
                          "pt）のページとして描画しました）");
}
