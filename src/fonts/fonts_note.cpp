// The fonts part of an EPS's log line: see fonts_note.h.

#include "fonts_note.h"

#include "postscript_tokens.h"

#include <QStringList>

qsizetype code_points_end(const QString& text, qsizetype count) {
    qsizetype end = 0;
    for (qsizetype i = 0; i < count && end < text.size(); ++i)
        end += (text[end].isHighSurrogate() && end + 1 < text.size()) ? 2 : 1;
    return end;
}

namespace {

// Cut to length characters, "…" standing for the rest.
QString cut_to(const QString& text, qsizetype length) {
    const qsizetype end = code_points_end(text, length);
    return end < text.size() ? text.left(end) + u'…' : text;
}

// A font's name as the line shows it: what a plain PostScript name cannot hold escaped, so that
// the line shows why the name was left out of the font map, and no control character of the
// file's reaches the log.
QString shown_font_name(const QString& name) {
    QString shown;
    for (const QChar c : name) {
        const QString piece =
            plain_postscript_name_character(c)
                ? QString(c)
                : QStringLiteral("\\x") +
                      QString::number(c.unicode(), 16).toUpper().rightJustified(2, u'0');
        if (shown.size() + piece.size() > shown_name_length)
            return shown + u'…';
        shown += piece;
    }
    return shown;
}

QString left_out_sentence(const QString& left_out) {
    return cut_to(left_out, shown_name_length) +
           QStringLiteral("は、Ghostscriptが読み込めないため使用していません");
}

} // namespace

QString left_out_face_note(const QString& left_out) {
    return QStringLiteral("（") + left_out_sentence(left_out) + QStringLiteral("）");
}

QString missing_fonts_note(const MissingFonts& fonts, const JapaneseFaces& faces,
                           bool faces_confirmed, const QString& left_out) {
    // A font reached in a way no reading foresees may have been the one drawn with that face.
    if (fonts.fonts.isEmpty() && !fonts.more)
        return left_out.isEmpty() ? QString() : left_out_face_note(left_out);
    QStringList named;
    QStringList unconfirmed_faces;
    bool undrawn = false;
    for (const MissingFont& font : fonts.fonts) {
        const JapaneseFace* face = font.japanese ? faces.for_font(font.name) : nullptr;
        undrawn = undrawn || (font.japanese && !face);
        // Left out of the font map: no face draws it.
        if (!plain_postscript_name(font.name))
            face = nullptr;
        const QString face_name = face ? cut_to(face->name, shown_name_length) : QString();
        if (face && !faces_confirmed) {
            if (!unconfirmed_faces.contains(face_name))
                unconfirmed_faces.append(face_name);
            face = nullptr;
        }
        if (named.size() < shown_missing_fonts)
            named.append(face ? shown_font_name(font.name) + QStringLiteral(" → ") + face_name
                              : shown_font_name(font.name));
    }
    // A file may name any number of fonts: the line names the first few and counts the rest, at
    // least as many as were read.
    const qsizetype rest = fonts.fonts.size() - named.size();
    if (fonts.more)
        named.append(QStringLiteral("ほか%1個以上").arg(rest + 1));
    else if (rest > 0)
        named.append(QStringLiteral("ほか%1個").arg(rest));
    QString note =
        QStringLiteral("（埋め込まれていないフォント: ") + named.join(QStringLiteral("、"));
    if (!unconfirmed_faces.isEmpty())
        note += QStringLiteral("。日本語の文字が%1で描画されたかは、使用中のGhostscriptでは"
                               "確認できません")
                    .arg(unconfirmed_faces.join(QStringLiteral("、")));
    if (!left_out.isEmpty())
        note += QStringLiteral("。") + left_out_sentence(left_out);
    if (undrawn)
        note += QStringLiteral(
            "。日本語の書体が見つからないため、日本語の文字は正しく描画されていません");
    return note + QStringLiteral("）");
}
