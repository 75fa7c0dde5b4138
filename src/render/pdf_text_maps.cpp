#include "render/pdf_text_maps.h"

#include <QFont>
#include <QList>
#include <QRawFont>
#include <QSet>

#include <string_view>
#include <vector>

namespace vorn {

namespace {

bool IsHex(char c) { return (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F') || (c >= 'a' && c <= 'f'); }

// Replaces an aliased 4-digit destination "<XXXX>" at `at` in place.
void UnifyCode(QByteArray& pdf, qsizetype at, const QHash<uint, uint>& aliases) {
  bool ok = false;
  const uint code = pdf.mid(at + 1, 4).toUInt(&ok, 16);
  if (!ok) return;
  const auto it = aliases.constFind(code);
  if (it == aliases.constEnd()) return;
  const QByteArray hex = QByteArray::number(it.value(), 16).toUpper().rightJustified(4, '0');
  for (int i = 0; i < 4; ++i) pdf[at + 1 + i] = hex[i];
}

}  // namespace

QHash<uint, uint> RadicalAliases(const QString& family, const QString& drawn) {
  QHash<uint, uint> aliases;
  QFont font(family);
  font.setPixelSize(64);
  const QRawFont raw = QRawFont::fromFont(font);
  if (!raw.isValid()) return aliases;
  auto glyph = [&raw](uint c) -> quint32 {
    const char32_t u = c;
    const QList<quint32> g = raw.glyphIndexesForString(QString::fromUcs4(&u, 1));
    return g.isEmpty() ? 0 : g.front();
  };
  QSet<uint> drawn_set;
  QHash<quint32, uint> by_glyph;
  for (const uint u : drawn.toUcs4()) {
    if (drawn_set.contains(u)) continue;
    drawn_set.insert(u);
    if (u < 0x3400) continue;
    if (const quint32 g = glyph(u); g != 0) by_glyph.insert(g, u);
  }
  if (by_glyph.isEmpty()) return aliases;
  // CJK radicals, Kangxi radicals, strokes and the other symbol blocks below the ideographs.
  for (uint c = 0x2E80; c < 0x3400; ++c) {
    if (drawn_set.contains(c)) continue;
    const quint32 g = glyph(c);
    if (g == 0) continue;
    if (auto it = by_glyph.constFind(g); it != by_glyph.constEnd() && it.value() > c) aliases.insert(c, it.value());
  }
  return aliases;
}

// Corrects the destinations of every uncompressed text map: "<src> <dst>" lines of bfchar
// blocks, "<lo> <hi> [<dst> ...]" and single-code "<c> <c> <dst>" lines of bfrange blocks.
// Every replacement keeps the byte length, so no stream length or cross-reference moves.
void UnifyTextMaps(QByteArray& pdf, const QHash<uint, uint>& aliases) {
  if (aliases.isEmpty()) return;
  for (const char* kind : {"bfchar", "bfrange"}) {
    const QByteArray begin = QByteArray("begin") + kind;
    const QByteArray end = QByteArray("end") + kind;
    const bool range = std::string_view(kind) == "bfrange";
    for (qsizetype from = pdf.indexOf(begin); from >= 0; from = pdf.indexOf(begin, from)) {
      const qsizetype stop = pdf.indexOf(end, from);
      if (stop < 0) break;
      qsizetype line = pdf.indexOf('\n', from) + 1;
      while (line > 0 && line < stop) {
        qsizetype eol = pdf.indexOf('\n', line);
        if (eol < 0 || eol > stop) eol = stop;
        // The 4-digit codes of the line, in order; anything longer (surrogates) stays.
        std::vector<qsizetype> codes;
        bool array = false;
        for (qsizetype i = line; i < eol; ++i) {
          if (pdf[i] == '[') array = true;
          if (pdf[i] != '<') continue;
          qsizetype j = i + 1;
          while (j < eol && IsHex(pdf[j])) ++j;
          if (j < eol && pdf[j] == '>' && j - i - 1 == 4) codes.push_back(i);
          i = j;
        }
        if (!range) {
          if (codes.size() == 2) UnifyCode(pdf, codes[1], aliases);
        } else if (array) {
          for (std::size_t k = 2; k < codes.size(); ++k) UnifyCode(pdf, codes[k], aliases);
        } else if (codes.size() == 3 && pdf.mid(codes[0], 6) == pdf.mid(codes[1], 6)) {
          UnifyCode(pdf, codes[2], aliases);
        }
        line = eol + 1;
      }
      from = stop;
    }
  }
}

}  // namespace vorn
