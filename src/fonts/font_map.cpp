// What Ghostscript is given to draw an EPS's Japanese fonts with: see font_map.h.

#include "font_map.h"

#include "postscript_tokens.h"

#include <QHash>
#include <QRegularExpression>

namespace {

// As a PostScript string: a backslash and unbalanced parentheses would end it early, and
// PostScript reads a carriage return inside a string as a line feed.
QByteArray postscript_string(const QString& text) {
    QByteArray quoted = "(";
    for (const char c : text.toUtf8()) {
        if (c == '\\' || c == '(' || c == ')')
            quoted += '\\';
        if (static_cast<unsigned char>(c) < 0x20)
            quoted +=
                '\\' + QByteArray::number(static_cast<unsigned char>(c), 8).rightJustified(3, '0');
        else
            quoted += c;
    }
    return quoted + ')';
}

QByteArray cid_font_resource(const QString& resource, const JapaneseFace& face) {
    const QByteArray name = resource.toLatin1();
    // Ghostscript learns a CIDFont's character collection before it loads it, by running its
    // file only until CIDSystemInfo is defined: so it comes first. The font itself is read by
    // Ghostscript's own CFF reader (the FontSetInit procedures, as for a PDF's embedded CFF
    // font) from the CFF table alone, whose place the font's table directory gave. ReadData
    // gives no vertical metrics, so the CIDFont is copied with PostScript's default ones for
    // vertical writing (advance 1000 down, origin at half the width and 880 up), as a PDF's
    // CIDFont without W2 has: else a -V CMap's text runs sideways.
    return "%!PS-Adobe-3.0 Resource-CIDFont\n%%Title: " + name + " (" +
           face.postscript_name.toLatin1() +
           ")\n"
           "20 dict begin\n"
           "/CIDSystemInfo 3 dict dup begin /Registry (Adobe) def /Ordering (Japan1) def "
           "/Supplement " +
           QByteArray::number(face.supplement) +
           " def end def\n"
           "end\n"
           "/" +
           name + ".cff " + postscript_string(face.path) + " (r) file dup " +
           QByteArray::number(face.cff_offset) + " setfileposition " +
           QByteArray::number(face.cff_length) +
           " () /SubFileDecode filter\n"
           "/FontSetInit /ProcSet findresource begin true false ReadData pop\n"
           "/" +
           name +
           ".cff /CIDFont findresource dup length 2 add dict copy\n"
           "dup /FID undef dup /CIDFontName /" +
           name +
           " put\n"
           "dup /CDevProc { pop 4 { pop } repeat 0 -1000 7 index 2 div 880 } bind put\n"
           "/" +
           name + " exch /CIDFont defineresource pop\n";
}

// A face of a collection is named twice: Ghostscript reads the face's tables (its cmap, from
// which it maps the text to glyphs) by /SubfontID, but has FreeType draw the glyphs from the file
// again, taking the face from /SubfontId. With the first key alone, a later face's text was
// drawn with the first face's outlines, by Ghostscript 10.0, 10.05 and 10.08 alike.
QByteArray truetype_record(const QByteArray& name, const JapaneseFace& face) {
    const QByteArray index = QByteArray::number(face.index);
    return name + " << /FileType /TrueType /Path " + postscript_string(face.path) + " /SubfontID " +
           index + " /SubfontId " + index + " /CSI [(Japan1) 6] >> ;\n";
}

} // namespace

FontMap font_map_for(const QStringList& cid_fonts, const JapaneseFaces& faces) {
    FontMap map;
    QHash<const JapaneseFace*, QString> resources;
    for (const QString& cid_font : cid_fonts) {
        const JapaneseFace* face = faces.for_font(cid_font);
        if (!face || !plain_postscript_name(cid_font))
            continue;
        const QByteArray name = '/' + cid_font.toLatin1();
        if (!face->cid_keyed) {
            map.cidfmap += truetype_record(name, *face);
            continue;
        }
        QString& resource = resources[face];
        if (resource.isEmpty()) {
            resource = QStringLiteral("psd2jpg-face-%1").arg(resources.size());
            map.cid_fonts.append({resource, cid_font_resource(resource, *face)});
            // Ghostscript under -dSAFER reads only the folders it was told of; the folder of
            // each font file a map names is one. The record's name has a space, which no plain
            // font name has: no file's font is drawn with it.
            map.cidfmap += truetype_record(
                postscript_string(resource + QStringLiteral(" file")) + " cvn", *face);
        }
        // Found as a resource file on the search path, as Ghostscript's own CIDFonts are.
        map.cidfmap += name + " /" + resource.toLatin1() + " ;\n";
    }
    return map;
}

QString font_ghostscript_could_not_find(QStringView text) {
    // Ghostscript 10 writes "Error: /<error> in findfont", then "Operand stack:" and, on the
    // indented lines below it, the operands bottom first: findfont's own on top, last. One pass
    // over the text, whatever the converter wrote.
    const QLatin1String error("Error: /");
    const QLatin1String findfont(" in findfont\n");
    const QLatin1String operands("Operand stack:\n");
    for (qsizetype at = text.indexOf(error); at >= 0; at = text.indexOf(error, at)) {
        at += error.size();
        while (at < text.size() && text[at].isLetterOrNumber())
            ++at;
        if (!text.mid(at).startsWith(findfont))
            continue;
        at += findfont.size();
        if (!text.mid(at).startsWith(operands))
            return {};
        at += operands.size();
        QStringView top;
        while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) {
            qsizetype end = text.indexOf(u'\n', at);
            if (end < 0)
                end = text.size();
            const QStringView line = text.mid(at, end - at).trimmed();
            qsizetype word = line.size();
            while (word > 0 && !line[word - 1].isSpace())
                --word;
            if (!line.isEmpty())
                top = line.mid(word);
            at = end + 1;
        }
        if (top.startsWith(u'/'))
            top = top.mid(1);
        return top.toString();
    }
    return {};
}
