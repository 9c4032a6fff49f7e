#pragma once

// PostScript's scanner, as far as reading the fonts a file names needs it, and what a name
// written into PostScript may hold.

#include <QByteArray>
#include <QChar>
#include <QStringView>

#include <array>

// What each byte is to PostScript's scanner; looked up for every byte of up to a megabyte.
enum CharClass : unsigned char { Regular, Space, Delimiter };
inline constexpr std::array<CharClass, 256> char_classes = [] {
    std::array<CharClass, 256> classes{};
    for (const unsigned char c : {' ', '\t', '\r', '\n', '\f', '\0'})
        classes[c] = Space;
    for (const unsigned char c : {'(', ')', '<', '>', '[', ']', '{', '}', '/', '%'})
        classes[c] = Delimiter;
    return classes;
}();

inline bool postscript_delimiter(char c) {
    return char_classes[static_cast<unsigned char>(c)] == Delimiter;
}

inline bool postscript_space(char c) {
    return char_classes[static_cast<unsigned char>(c)] == Space;
}

struct Token {
    enum class Kind { Comment, Literal, String, Other };
    Kind kind = Kind::Other;
    QByteArray text;         // a comment's line, a literal without "/", a string's content
    bool line_start = false; // a comment that begins its line, as DSC comments do
};

// PostScript's tokens, in order. Strings nest and escape as PostScript's do; one left open by
// binary data ends where a DSC comment starts a line, so a damaged stretch stays local.
class Tokens {
  public:
    explicit Tokens(const QByteArray& text) : text(text) {}

    bool next(Token& token) {
        while (at < text.size() && postscript_space(text[at]))
            ++at;
        if (at >= text.size())
            return false;
        const qsizetype start = at;
        token.line_start = start == 0 || text[start - 1] == '\n' || text[start - 1] == '\r';
        token.text.clear();
        const char c = text[at++];
        switch (c) {
        case '%':
            token.kind = Token::Kind::Comment;
            while (at < text.size() && text[at] != '\n' && text[at] != '\r')
                ++at;
            token.text = view(start, at);
            return true;
        case '(':
            token.kind = Token::Kind::String;
            read_string(token.text);
            return true;
        case '<':
            if (at < text.size() && text[at] == '<') {
                ++at;
                token.kind = Token::Kind::Other;
                token.text = "<<";
            } else {
                token.kind = Token::Kind::String;
                read_hex_string(token.text);
            }
            return true;
        case '/':
            token.kind = Token::Kind::Literal;
            // "//name" is a name looked up at once, not a literal.
            if (at < text.size() && text[at] == '/') {
                ++at;
                token.kind = Token::Kind::Other;
            }
            token.text = regular();
            return true;
        case ')':
        case '>':
        case '[':
        case ']':
        case '{':
        case '}':
            token.kind = Token::Kind::Other;
            token.text = QByteArray(1, c);
            if (c == '>' && at < text.size() && text[at] == '>')
                token.text += text[at++];
            return true;
        default:
            --at;
            token.kind = Token::Kind::Other;
            token.text = regular();
            return true;
        }
    }

  private:
    QByteArray regular() {
        const qsizetype start = at;
        while (at < text.size() && char_classes[static_cast<unsigned char>(text[at])] == Regular)
            ++at;
        return view(start, at);
    }

    // The text's own bytes, not a copy: tokens live no longer than the text they come from.
    QByteArray view(qsizetype start, qsizetype end) const {
        return QByteArray::fromRawData(text.constData() + start, end - start);
    }

    bool dsc_line_at(qsizetype i) const {
        return (text[i] == '\n' || text[i] == '\r') && text.mid(i + 1, 2) == "%%";
    }

    // A string's content, without its parentheses. Escapes are kept as written: a font's name
    // has none, so a string that has one is never taken for a font.
    void read_string(QByteArray& content) {
        const qsizetype start = at;
        int depth = 1;
        while (at < text.size()) {
            const char c = text[at];
            if (dsc_line_at(at))
                break;
            ++at;
            if (c == '\\' && at < text.size()) {
                ++at;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                content = view(start, at - 1);
                return;
            }
        }
        content = view(start, at);
    }

    void read_hex_string(QByteArray& content) {
        const qsizetype start = at;
        while (at < text.size() && text[at] != '>' && !dsc_line_at(at))
            ++at;
        // Image data comes as long hex strings; only a short one can hold a font's name.
        if (at - start <= 256)
            content = QByteArray::fromHex(view(start, at));
        if (at < text.size() && text[at] == '>')
            ++at;
    }

    const QByteArray& text;
    qsizetype at = 0;
};

// True for a name that can be written into PostScript as it is: regular characters of printable
// ASCII only (no space, delimiter or backslash), and no longer than PostScript's own limit for a
// name, 127 characters.
bool plain_postscript_name(QStringView name);
bool plain_postscript_name_character(QChar c);
