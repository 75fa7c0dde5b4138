#pragma once
// Qt's PDF names every glyph in a font's text map (ToUnicode) after the lowest code point the
// font draws with that glyph. CJK faces draw a radical and the ideograph it stands for with one
// glyph, so 一 人 民 见 would be copied and searched as the radicals ⼀ ⼈ ⺠ ⻅. The report and
// the report cards correct their PDFs with these two functions.

#include <QByteArray>
#include <QHash>
#include <QString>

namespace vorn {

// For each radical or symbol code point that shares its glyph in `family` with a character of
// `drawn`, the character the document really drew with that glyph.
QHash<uint, uint> RadicalAliases(const QString& family, const QString& drawn);

// Rewrites the destinations of every uncompressed text map of `pdf` through `aliases`, in
// place and without changing the byte length.
void UnifyTextMaps(QByteArray& pdf, const QHash<uint, uint>& aliases);

}  // namespace vorn
