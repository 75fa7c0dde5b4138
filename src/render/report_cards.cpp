/*
 * Turns the results of an exam into PDF files of student cards, one file per class, with two
 * half-page cards to an A4 sheet. BuildCardSet copies what the cards need out of the session and
 * the class data; WriteClassCards hands the classes to worker threads, each class drawn by a
 * ClassRenderer of its own. A renderer interns the class's texts, tries type sizes until a card
 * fits, shapes the chosen table once and then draws every student from the same plan. The finished
 * files wait in a staging folder beside the target and are renamed into it after all classes have
 * succeeded. Threads share the stop and progress callbacks and one mutex around the start of a
 * PDF.
 */
#include "render/report_cards.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <QBuffer>
#include <QFont>
#include <QFontMetricsF>
#include <QGlyphRun>
#include <QHash>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QPen>
#include <QRawFont>
#include <QString>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <mutex>
#include <new>
#include <numeric>
#include <set>
#include <unordered_map>

#include "common/atomic_file.h"
#include "common/text.h"
#include "common/thread_pool.h"
#include "exam/answer_table.h"
#include "exam/exam_session.h"
#include "report/class_report.h"
#include "render/report_document.h"
#include "render/pdf_text_maps.h"

namespace vorn {

// Answers are packed end to end in one string, and only where each one ends is stored. Adding "A",
// "" and "BC" gives answers_ "ABC" and ends 1, 1, 3. Scores and marks grow in the same call, so
// one item index serves all of them.
void StudentCard::AddAnswer(std::string_view answer, float score, CardMark mark) {
  answers_.append(answer);
  answer_ends_.push_back(static_cast<std::uint32_t>(answers_.size()));
  scores.push_back(score);
  marks.push_back(mark);
}

// An answer begins where the one before it ended: with ends 1, 1, 3, item 1 is empty and item 2 is
// the two bytes from offset 1. The index must be below the number of answers added, and the view
// points into answers_, so a later AddAnswer can invalidate it.
std::string_view StudentCard::Answer(std::size_t i) const {
  const std::uint32_t begin = i == 0 ? 0 : answer_ends_[i - 1];
  return std::string_view(answers_).substr(begin, answer_ends_[i] - begin);
}

// The order of the tests decides. With 2 points at stake, 2 is kRight, 1 is kPartial, and 0 is
// kEmpty for an objective item without an answer, else kWrong. An empty answer to a subjective
// item is therefore judged by its score alone, and an answered item worth 0 points that scored 0
// counts as kRight, so it gets no fill.
CardMark MarkFor(std::string_view answer, float score, float max_score, bool objective) {
  if (score >= max_score && max_score > 0) return CardMark::kRight;
  if (score > 0) return CardMark::kPartial;
  if (objective && answer.empty()) return CardMark::kEmpty;
  return max_score > 0 ? CardMark::kWrong : CardMark::kRight;
}

namespace {

// Stands in for an empty class name both in the file name and in the printed label, so the two
// agree.
const std::string kNoClass = "未分班";
// Room for "(NNN)", ".pdf" and the save's ".tmp-XXXXXX" within a file name's 255 bytes.
constexpr std::size_t kMaxNameBytes = 200;

// The longest prefix of `s` of at most `n` bytes that ends on a UTF-8 character boundary.
std::string CutUtf8(const std::string& s, std::size_t n) {
  // s[n] is the first byte to be dropped; while it is a continuation byte (10xxxxxx) the cut would
  // split a character, so it moves left. For two 3-byte characters and n = 4, byte 4 is a
  // continuation and byte 3 a lead byte, so the first character is kept whole.
  if (s.size() <= n) return s;
  while (n > 0 && (static_cast<unsigned char>(s[n]) & 0xC0) == 0x80) --n;
  return s.substr(0, n);
}

// ClassCardFileNames compares the result with the input to learn whether a name had to change. The
// replaced characters are single ASCII bytes that cannot occur inside a multi-byte UTF-8
// character, so the swap neither lengthens the name nor breaks its text.
std::string SafeFileStem(const std::string& name) {
  if (name.empty()) return kNoClass;
  std::string out = CutUtf8(name, kMaxNameBytes);
  for (char& c : out)
    if (c == '/' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F) c = '_';
  // A leading dot would hide the file.
  if (out[0] == '.') out[0] = '_';
  return out;
}

}  // namespace

// Result i belongs to class i, and no two results are equal. For "1/2" and "1_2" the second keeps
// "1_2.pdf" and the first, which also becomes "1_2", is moved on to "1_2(2).pdf", although it
// comes first in the list.
std::vector<std::string> ClassCardFileNames(const std::vector<std::string>& class_names) {
  std::vector<std::string> stems(class_names.size());
  std::vector<bool> done(class_names.size(), false);
  std::set<std::string> used;
  // Names that are file names as they stand keep them; the changed ones give way.
  for (std::size_t i = 0; i < class_names.size(); ++i) {
    stems[i] = SafeFileStem(class_names[i]);
    // The insertion is tried only for an unchanged name, so a changed one reserves nothing in this
    // pass. Of two equal names the first is settled here and the second waits for the next pass.
    if (stems[i] == class_names[i] && used.insert(stems[i]).second) done[i] = true;
  }
  for (std::size_t i = 0; i < class_names.size(); ++i) {
    if (done[i]) continue;
    std::string candidate = stems[i];
    // The insertion itself is the test for a free name, and numbering starts at 2. For classes
    // "A", "A" and "A(2)" the last has claimed its own name in the first pass, so the second "A"
    // tries "A(2)" in vain and ends as "A(3)".
    for (int k = 2; !used.insert(candidate).second; ++k) candidate = stems[i] + "(" + std::to_string(k) + ")";
    stems[i] = candidate;
  }
  for (std::string& s : stems) s += ".pdf";
  return stems;
}

namespace {

// Device units per inch of the PDF. Every length below is in these units: a millimetre is about
// 47.24 of them, and the 210 mm page is about 9921 wide.
constexpr int kDpi = 1200;
constexpr qreal kDpmm = kDpi / 25.4;
constexpr qreal kPageWidthMm = 210, kPageHeightMm = 297, kHalfMm = kPageHeightMm / 2;
constexpr qreal kSideMm = 7, kTopMm = 6, kBottomMm = 5;
// The item table's type shrinks in these steps until a card fits its half page; below the
// smallest it stays legible and goes on in the next half instead.
constexpr qreal kItemPoints[] = {8, 7.5, 7, 6.5, 6};

// Line spacing of the student's details. PlanFor reserves room with it and DrawHalf moves down by
// it, so both have to use the same value.
constexpr qreal kInfoLeading = 1.15;

// Also the fill of an unanswered item, which DrawTable paints and signs like a wrong one.
const QColor kWrongFill(255, 205, 205);
const QColor kPartialFill(255, 222, 168);
const QColor kHeaderFill(232, 232, 232);
const QColor kRuleColour(150, 150, 150);

// PlanFor makes the mark column as wide as the wider of the two signs; a further sign has to be
// measured there too.
const QString kWrongSign = QStringLiteral("×");
const QString kPartialSign = QStringLiteral("△");
const QString kNoAnswer = QStringLiteral("—");

// The length is passed along because a view need not end in a zero byte.
QString Q(std::string_view s) { return QString::fromUtf8(s.data(), static_cast<qsizetype>(s.size())); }
qreal Mm(qreal mm) { return mm * kDpmm; }

// A score as short as it goes: "2", "1.5", "0.25".
std::string Compact(double v) {
  std::string s = FormatFixed(v, 2);
  // Zeros are stripped only when there is a decimal point to stop at: "10.00" loses two zeros and
  // then the point and becomes "10", while a text without a point, such as "10", is left alone.
  if (s.find('.') != std::string::npos) {
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A small negative value rounded to "-0.00" has been trimmed to "-0" by now; the sign would mean
  // nothing on a card.
  if (s == "-0") s = "0";
  return s;
}

QString ClassLabel(const ClassCards& cards) { return Q(cards.class_name.empty() ? kNoClass : cards.class_name); }

// ---- one class --------------------------------------------------------------------------

// A text drawn many times, with its width in the item font and, once the layout is chosen, its
// glyphs: shaped once per class instead of at every one of the class's cards.
struct Cell {
  QString text;
  // First measured with font metrics in PlanFor, then replaced in Shape by the sum of the glyph
  // advances, except for fallback cells. DrawTable uses it to align scores and averages to the
  // right.
  qreal width = 0;
  QList<QGlyphRun> runs;
  // What Draw takes off the baseline before placing the runs. Shape sets it to 0, since its glyph
  // positions are already relative to the baseline.
  qreal ascent = 0;
  bool fallback = false;  // drawn as text in `font`
  QFont font;
};

Cell TextCell(const QString& text, qreal width = 0) {
  Cell c;
  c.text = text;
  c.width = width;
  return c;
}

// Which groups and items one half page of a card holds.
struct HalfPlan {
  // Half-open ranges; begin equal to end means none. The group range counts lines of
  // chips_per_line_ subtotals, so DrawHalf multiplies it to get indices into the groups.
  int group_begin = 0, group_end = 0;  // lines of group subtotals
  int item_begin = 0, item_end = 0;
  // Stays 0 when the half holds no items. DrawTable divides by it, so it may be called only for a
  // half with items.
  int rows = 0;  // table rows used (the items run down each column, then to the next)
};

// One mutex for the whole process, created at first use; the language makes that creation
// thread-safe.
std::mutex& StartMutex() {
  static std::mutex m;
  return m;
}

// Draws the file of one class. It keeps references to the paper, the class and both callbacks, so
// these must outlive it. Render is meant for one call per object, because InternTexts appends to
// the text lists without clearing them.
class ClassRenderer {
 public:
  ClassRenderer(const CardPaper& paper, const ClassCards& cards, const std::function<bool()>& stop,
                const std::function<void()>& student_done)
      : paper_(paper), cards_(cards), stop_(stop), student_done_(student_done), family_(ReportFontFamily()) {}

  QByteArray Render(std::string* error);

 private:
  QFont Font(qreal points, bool bold = false) const {
    QFont f(family_);
    f.setPointSizeF(points);
    f.setBold(bold);
    return f;
  }
  qreal Width(const QFont& f, const QString& s) const { return QFontMetricsF(f, device_).horizontalAdvance(s); }

  void InternTexts();
  void Shape(Cell& c, const QRawFont& raw, const QFont& f) const;
  void ShapeTable();
  // Places a cell with its baseline at the given height. A fallback cell changes the painter's
  // font, so code that draws plain text afterwards has to set its own font first, as DrawHalf
  // does.
  void Draw(QPainter& p, const Cell& c, qreal x, qreal baseline) const {
    if (c.fallback) {
      p.setFont(c.font);
      p.drawText(QPointF(x, baseline), c.text);
      return;
    }
    for (const QGlyphRun& r : c.runs) p.drawGlyphRun(QPointF(x, baseline - c.ascent), r);
  }
  // Each call overwrites the item fonts, cells, offsets and header heights along with `plan`, so
  // the drawing code sees the layout of the last size tried.
  bool PlanFor(qreal points, std::vector<HalfPlan>& plan);
  void DrawHalf(QPainter& p, const StudentCard& s, std::size_t index, const HalfPlan& half, int part, int parts,
                qreal top);
  void DrawTable(QPainter& p, const StudentCard& s, std::size_t index, const HalfPlan& half, qreal y);
  QString DrawnText() const;

  const CardPaper& paper_;
  const ClassCards& cards_;
  const std::function<bool()>& stop_;
  const std::function<void()>& student_done_;
  const QString family_;
  // The PDF writer local to Render, null before it. Measuring against it gives text widths in the
  // same 1200 dpi units as the page; it must not be used once Render has left the writer's block.
  QPaintDevice* device_ = nullptr;

  // Every distinct answer and score text of the class, and per student and item which one.
  std::vector<QString> answer_texts_, score_texts_;
  // One entry per student and item, at student * items + item, giving a position in the text
  // lists. The cells made from those lists keep their order, so the same number also finds the
  // shaped cell.
  std::vector<std::uint32_t> answer_of_, score_of_;
  std::vector<QString> keys_, standards_, averages_;

  // The layout chosen for the class.
  QFont item_font_, item_bold_, title_font_, info_font_, info_bold_, legend_font_;
  // Parallel to answer_texts_ and score_texts_; the three lists of the next line are parallel to
  // the paper's items.
  std::vector<Cell> answers_, scores_;
  std::vector<Cell> key_cells_, standard_cells_, average_cells_;
  std::vector<Cell> headings_;  // 题号 答案 标准 得分 班均, in the bold item font
  Cell wrong_sign_, partial_sign_;
  qreal row_h_ = 0, ascent_ = 0, pad_ = 0, column_w_ = 0, column_gap_ = 0;
  // Offsets from the left edge of a table column. The two named "end" are right edges, because
  // scores and averages are aligned to the right.
  qreal x_answer_ = 0, x_standard_ = 0, x_score_end_ = 0, x_mark_ = 0, x_average_end_ = 0;
  int columns_ = 1;
  qreal chip_w_ = 0, chip_h_ = 0;
  int chips_per_line_ = 1;
  // Height of the heading on a student's first half page and on the ones that continue it.
  qreal header_h_ = 0, continued_h_ = 0;
};

// The glyphs come straight from the face's character map, without shaping: the PDF names each
// glyph after the characters the map gives it, so a glyph that shaping put in place of another
// (the face's own "…" for Chinese text is one) would be drawn but not copied or found.
// Table texts are letters, digits and ideographs, which shaping leaves as they are.
void ClassRenderer::Shape(Cell& c, const QRawFont& raw, const QFont& f) const {
  c.runs.clear();
  c.ascent = 0;
  const QList<quint32> glyphs = raw.glyphIndexesForString(c.text);
  // Glyph 0 is the face's missing glyph. One such character sends the whole text to the fallback,
  // so a text is not split between two ways of drawing. An empty text has no glyphs and lands here
  // too, which draws nothing.
  if (glyphs.isEmpty() || std::find(glyphs.begin(), glyphs.end(), 0u) != glyphs.end()) {
    // A character the face lacks: drawn as text, through font fallback.
    c.font = f;
    c.fallback = true;
    return;
  }
  const QList<QPointF> advances = raw.advancesForGlyphIndexes(glyphs);
  QList<QPointF> positions;
  qreal x = 0;
  // Each glyph starts where the advances before it end: advances of 50, 40 and 50 give positions
  // 0, 50 and 90 and a width of 140.
  for (const QPointF& a : advances) {
    positions.push_back(QPointF(x, 0));
    x += a.x();
  }
  QGlyphRun run;
  run.setRawFont(raw);
  run.setGlyphIndexes(glyphs);
  run.setPositions(positions);
  c.runs.push_back(run);
  c.width = x;
}

void ClassRenderer::ShapeTable() {
  // Binding the font to the writer first makes the raw font's size match the page: 6 pt is 100
  // units at 1200 dpi. Without the device the glyphs would come out at another resolution's size.
  // This has to run after the last PlanFor, which settles the fonts and remakes the cells.
  const QRawFont regular = QRawFont::fromFont(QFont(item_font_, device_));
  const QRawFont bold = QRawFont::fromFont(QFont(item_bold_, device_));
  for (std::vector<Cell>* cells : {&answers_, &scores_, &key_cells_, &standard_cells_, &average_cells_})
    for (Cell& c : *cells) Shape(c, regular, item_font_);
  headings_.clear();
  for (const char* h : {"题号", "答案", "标准", "得分", "班均"}) {
    headings_.push_back(TextCell(QString::fromUtf8(h)));
    Shape(headings_.back(), bold, item_bold_);
  }
  wrong_sign_ = TextCell(kWrongSign);
  partial_sign_ = TextCell(kPartialSign);
  Shape(wrong_sign_, regular, item_font_);
  Shape(partial_sign_, regular, item_font_);
}

void ClassRenderer::InternTexts() {
  const std::size_t items = paper_.items.size();
  // The keys are views into the students' own answer strings, which stay unchanged while this
  // runs, so a repeated answer is found without building a QString for it.
  std::unordered_map<std::string_view, std::uint32_t> answer_index;
  std::unordered_map<std::uint64_t, std::uint32_t> score_index;
  answer_of_.assign(cards_.students.size() * items, 0);
  score_of_.assign(cards_.students.size() * items, 0);
  answer_texts_.push_back(kNoAnswer);  // index 0: no answer
  for (std::size_t s = 0; s < cards_.students.size(); ++s) {
    const StudentCard& st = cards_.students[s];
    for (std::size_t i = 0; i < items; ++i) {
      // A student with fewer stored answers than the paper has items is treated as not having
      // answered the rest, which leaves index 0, the dash.
      const std::string_view a = i < st.ItemCount() ? st.Answer(i) : std::string_view();
      if (!a.empty()) {
        // The number offered is the position the text will get if it is new, and the text is
        // appended only then, so map and list stay in step. An answer seen before yields its
        // earlier position.
        auto [it, fresh] = answer_index.try_emplace(a, static_cast<std::uint32_t>(answer_texts_.size()));
        if (fresh) answer_texts_.push_back(Q(a));
        answer_of_[s * items + i] = it->second;
      }
      const float score = i < st.scores.size() ? st.scores[i] : 0.0f;
      const float max = paper_.items[i].max_score;
      std::uint32_t sb, mb;
      // Score and maximum are combined by their bits into one 64-bit key, so a pair is formatted
      // only once per class: 1 of 2 is 0x3F800000 and 0x40000000, giving 0x3F80000040000000. Two
      // values that differ in bits but print alike merely make a second equal text.
      std::memcpy(&sb, &score, 4);
      std::memcpy(&mb, &max, 4);
      auto [it, fresh] = score_index.try_emplace((std::uint64_t{sb} << 32) | mb,
                                                 static_cast<std::uint32_t>(score_texts_.size()));
      if (fresh) score_texts_.push_back(Q(Compact(score) + "/" + Compact(max)));
      score_of_[s * items + i] = it->second;
    }
  }
  for (std::size_t i = 0; i < items; ++i) {
    const CardItem& item = paper_.items[i];
    keys_.push_back(Q(item.key));
    standards_.push_back(Q(item.standard_answer));
    // An item without an average gets an empty text, so the list still has one entry per item.
    averages_.push_back(i < cards_.item_averages.size() ? Q(FormatFixed(cards_.item_averages[i], 2)) : QString());
  }
}

// Lays the cards out with the item table at `points`; true when a card fits one half page.
bool ClassRenderer::PlanFor(qreal points, std::vector<HalfPlan>& plan) {
  const qreal body_w = Mm(kPageWidthMm - 2 * kSideMm);
  item_font_ = Font(points);
  item_bold_ = Font(points, true);
  const QFontMetricsF fm(item_font_, device_);
  // Rows as tight as the table's digits and letters allow; the face's own line height makes
  // room for CJK accents the table never draws.
  const qreal em = points / 72.0 * kDpi;
  // At 8 pt the em is 8 / 72 * 1200 = 133.3 units and a row 149.3, about 3.2 mm.
  row_h_ = em * 1.12;
  // Centres the capitals in the row: for a row of 150 and a cap height of 100 the baseline lies at
  // 125, with 25 free above the letters and 25 below.
  ascent_ = (row_h_ + fm.capHeight()) / 2;
  // Padding shrinks with the type, from 0.8 mm at 8 pt to 0.6 mm at 6 pt, while the gap between
  // columns stays the same.
  pad_ = Mm(0.8) * points / 8;
  column_gap_ = Mm(1.2);

  // Long texts are shortened with an ellipsis rather than let one item widen every column.
  auto fit = [&](const QString& s, qreal cap) {
    Cell c = TextCell(s, fm.horizontalAdvance(s));
    if (c.width > cap) {
      c.text = fm.elidedText(s, Qt::ElideRight, cap);
      c.width = fm.horizontalAdvance(c.text);
    }
    return c;
  };
  // Starts from the width of the bold heading, so a column is not narrower than its heading even
  // when all its values are short or there are none.
  auto widest = [](const std::vector<Cell>& cells, qreal at_least) {
    for (const Cell& c : cells) at_least = std::max(at_least, c.width);
    return at_least;
  };
  // Widths and shortened texts depend on the type size, so every try rebuilds the cells from the
  // full texts rather than from those a larger size has cut.
  key_cells_.clear();
  standard_cells_.clear();
  average_cells_.clear();
  answers_.clear();
  scores_.clear();
  // An answer of every option of a large item fits; a stray long text in an answer cell is cut
  // short rather than halve the number of columns on every card of the class.
  const qreal answer_cap = fm.horizontalAdvance(QStringLiteral("ABCDEFGH"));
  // The sample text serves only as a measure of width; keys, averages and scores are all cut at
  // it.
  const qreal key_cap = fm.horizontalAdvance(QStringLiteral("0000-0000-00"));
  for (const QString& k : keys_) key_cells_.push_back(fit(k, key_cap));
  for (const QString& k : standards_) standard_cells_.push_back(fit(k, answer_cap));
  for (const QString& k : averages_) average_cells_.push_back(fit(k, key_cap));
  for (const QString& a : answer_texts_) answers_.push_back(fit(a, answer_cap));
  for (const QString& s : score_texts_) scores_.push_back(fit(s, key_cap));
  const QFontMetricsF bm(item_bold_, device_);
  const qreal w_key = widest(key_cells_, bm.horizontalAdvance(QStringLiteral("题号")));
  const qreal w_answer = widest(answers_, bm.horizontalAdvance(QStringLiteral("答案")));
  const qreal w_standard = widest(standard_cells_, bm.horizontalAdvance(QStringLiteral("标准")));
  const qreal w_score = widest(scores_, bm.horizontalAdvance(QStringLiteral("得分")));
  const qreal w_mark = std::max(fm.horizontalAdvance(kWrongSign), fm.horizontalAdvance(kPartialSign));
  const qreal w_average = widest(average_cells_, bm.horizontalAdvance(QStringLiteral("班均")));
  // The offsets accumulate from left to right. With padding 10 and widths of 60 for the key, 80
  // answer, 70 standard, 90 score, 20 mark and 60 average, they are 80, 170, 340, 345 and 435, and
  // the column is 445 wide.
  x_answer_ = pad_ + w_key + pad_;
  x_standard_ = x_answer_ + w_answer + pad_;
  x_score_end_ = x_standard_ + w_standard + pad_ + w_score;
  x_mark_ = x_score_end_ + pad_ / 2;
  x_average_end_ = x_mark_ + w_mark + pad_ + w_average;
  column_w_ = x_average_end_ + pad_;
  // n columns need n widths but only n - 1 gaps, hence the gap added to the body. A body of 1000
  // with columns of 300 and gaps of 50 gives 1050 / 350 = 3. A column wider than the page still
  // counts as one.
  columns_ = std::max(1, static_cast<int>((body_w + column_gap_) / (column_w_ + column_gap_)));

  // Group subtotals in cells of one width, as many to a line as fit.
  qreal chip = 0;
  for (const CardGroup& g : paper_.groups) {
    const QString caption = fm.elidedText(Q(g.caption), Qt::ElideRight, body_w * 0.5);
    // The full maximum stands in for the student's score here, since the cells must have one width
    // for the whole class, whatever each student got.
    const QString most = Q(Compact(g.max_score) + " / " + Compact(g.max_score));
    chip = std::max(chip, fm.horizontalAdvance(caption) + 2 * pad_ + bm.horizontalAdvance(most));
  }
  // DrawHalf starts the caption one padding from the left and ends the value two from the right,
  // so with the two added above at least two paddings stay between them.
  chip_w_ = chip + 3 * pad_;
  chip_h_ = row_h_;
  chips_per_line_ = std::max(1, static_cast<int>(body_w / std::max<qreal>(chip_w_, 1)));
  // Rounded up: 7 groups at 3 to a line take (7 + 2) / 3 = 3 lines, and no groups take none.
  const int group_lines =
      static_cast<int>((paper_.groups.size() + static_cast<std::size_t>(chips_per_line_) - 1) /
                       static_cast<std::size_t>(chips_per_line_));

  const qreal gap = Mm(1.2);
  // Follows the steps by which DrawHalf moves down: title, half a gap, two lines of details, a
  // gap. A line added there needs its height here, or the table would run past the half page.
  header_h_ = QFontMetricsF(title_font_, device_).height() + gap / 2 +
              2 * QFontMetricsF(info_font_, device_).height() * kInfoLeading + gap;
  continued_h_ = QFontMetricsF(info_bold_, device_).height() * kInfoLeading + gap;

  plan.clear();
  const int items = static_cast<int>(paper_.items.size());
  int line = 0, item = 0;
  // The first round always runs, so a paper without items still yields a half page for the
  // heading. Subtotals are placed first, and items begin only once the last line of them is in,
  // possibly on the same half.
  while (plan.empty() || line < group_lines || item < items) {
    HalfPlan h;
    qreal room = Mm(kHalfMm - kTopMm - kBottomMm) - (plan.empty() ? header_h_ : continued_h_);
    h.group_begin = line;
    const int fit_lines = std::max(0, static_cast<int>(room / chip_h_));
    line = std::min(group_lines, line + fit_lines);
    h.group_end = line;
    room -= (h.group_end - h.group_begin) * chip_h_;
    if (h.group_end > h.group_begin) room -= gap;
    h.item_begin = h.item_end = item;
    if (line == group_lines && item < items) {
      // The division drops the part of a row left over: room for 10.4 rows gives 10, less the
      // heading 9, so three columns take up to 27 items.
      const int rows = static_cast<int>(room / row_h_) - 1;  // less the table's heading
      if (rows > 0) {
        item = std::min(items, item + rows * columns_);
        h.item_end = item;
        const int n = h.item_end - h.item_begin;
        // Spreads the items evenly instead of filling the first column to the bottom: 20 items in
        // 3 columns use 7 rows, not 9 or more.
        h.rows = (n + columns_ - 1) / columns_;
      }
    }
    // The type is never so large that a half holds nothing; a guard against an endless loop.
    if (h.group_end == h.group_begin && h.item_end == h.item_begin && !plan.empty()) return false;
    plan.push_back(h);
  }
  // False still leaves a usable plan of several halves behind, which Render falls back on when
  // even the smallest type does not fit.
  return plan.size() == 1;
}

void ClassRenderer::DrawTable(QPainter& p, const StudentCard& s, std::size_t index, const HalfPlan& half,
                              qreal y) {
  const qreal left = Mm(kSideMm);
  const std::size_t items = paper_.items.size();
  const int n = half.item_end - half.item_begin;
  // Few items may need fewer columns than fit, and only these get headings and rules. Since rows
  // was rounded up, 4 items planned for 3 columns have 2 rows and fill just 2 columns.
  const int used_columns = (n + half.rows - 1) / half.rows;
  // Headings.
  for (int c = 0; c < used_columns; ++c) {
    const qreal x = left + c * (column_w_ + column_gap_);
    p.fillRect(QRectF(x, y, column_w_, row_h_), kHeaderFill);
    const qreal base = y + ascent_;
    Draw(p, headings_[0], x + pad_, base);
    Draw(p, headings_[1], x + x_answer_, base);
    Draw(p, headings_[2], x + x_standard_, base);
    Draw(p, headings_[3], x + x_score_end_ - headings_[3].width, base);
    Draw(p, headings_[4], x + x_average_end_ - headings_[4].width, base);
  }
  const qreal body_top = y + row_h_;
  // Backgrounds first, so no fill covers a neighbour's text.
  for (int j = 0; j < n; ++j) {
    const std::size_t i = static_cast<std::size_t>(half.item_begin + j);
    // A missing mark counts as kEmpty here and again in the text loop, so the fill and the sign of
    // an item agree.
    const CardMark mark = i < s.marks.size() ? s.marks[i] : CardMark::kEmpty;
    if (mark == CardMark::kRight) continue;
    // Items run down a column before moving right: with 7 rows, j = 9 is in column 1 at row 2,
    // both counted from 0.
    const qreal x = left + (j / half.rows) * (column_w_ + column_gap_);
    const qreal top = body_top + (j % half.rows) * row_h_;
    p.fillRect(QRectF(x, top, column_w_, row_h_), mark == CardMark::kPartial ? kPartialFill : kWrongFill);
  }
  for (int j = 0; j < n; ++j) {
    const std::size_t i = static_cast<std::size_t>(half.item_begin + j);
    const qreal x = left + (j / half.rows) * (column_w_ + column_gap_);
    const qreal base = body_top + (j % half.rows) * row_h_ + ascent_;
    const CardMark mark = i < s.marks.size() ? s.marks[i] : CardMark::kEmpty;
    Draw(p, key_cells_[i], x + pad_, base);
    // An item without a standard answer, which is how BuildCardSet passes subjective ones, shows
    // neither answer nor standard; its score and average are still drawn.
    if (!paper_.items[i].standard_answer.empty()) {
      Draw(p, answers_[answer_of_[index * items + i]], x + x_answer_, base);
      Draw(p, standard_cells_[i], x + x_standard_, base);
    }
    const Cell& score = scores_[score_of_[index * items + i]];
    Draw(p, score, x + x_score_end_ - score.width, base);
    if (mark == CardMark::kWrong || mark == CardMark::kEmpty) Draw(p, wrong_sign_, x + x_mark_, base);
    if (mark == CardMark::kPartial) Draw(p, partial_sign_, x + x_mark_, base);
    const Cell& avg = average_cells_[i];
    Draw(p, avg, x + x_average_end_ - avg.width, base);
  }
  // Rules between the columns and under the table.
  p.setPen(QPen(kRuleColour, Mm(0.15)));
  const qreal bottom = body_top + half.rows * row_h_;
  // Every used column is ruled to the full height, also a last one that holds fewer items than the
  // others.
  for (int c = 0; c < used_columns; ++c) {
    const qreal x = left + c * (column_w_ + column_gap_);
    p.drawLine(QPointF(x, y), QPointF(x, bottom));
    p.drawLine(QPointF(x + column_w_, y), QPointF(x + column_w_, bottom));
    p.drawLine(QPointF(x, bottom), QPointF(x + column_w_, bottom));
  }
  // Text takes the colour of the pen, so the grey of the rules must not reach the next card.
  p.setPen(Qt::black);
}

void ClassRenderer::DrawHalf(QPainter& p, const StudentCard& s, std::size_t index, const HalfPlan& half, int part,
                             int parts, qreal top) {
  const qreal left = Mm(kSideMm);
  const qreal width = Mm(kPageWidthMm - 2 * kSideMm);
  const qreal gap = Mm(1.2);
  const QString class_name = ClassLabel(cards_);
  // The running top edge of the next block. Each block moves it down by its own height, and
  // PlanFor has already made sure that the sum stays within the half.
  qreal y = top + Mm(kTopMm);
  // One line of text, shortened to `room` when it is longer; returns its width.
  auto text_at = [&](const QFont& f, const QString& text, qreal x, qreal baseline, qreal room) {
    p.setFont(f);
    const QFontMetricsF m(f, device_);
    const QString shown = m.elidedText(text, Qt::ElideRight, room);
    p.drawText(QPointF(x, baseline), shown);
    return m.horizontalAdvance(shown);
  };
  const QFontMetricsF info(info_font_, device_);
  if (part == 0) {
    const QFontMetricsF tm(title_font_, device_);
    const QFontMetricsF lm(legend_font_, device_);
    // Capped at 60 % of the width so that, with the title centred, at least 20 % stays on each
    // side and the subtitle has room at the right.
    const QString title = tm.elidedText(Q(paper_.title) + QStringLiteral(" 学生成绩单"), Qt::ElideRight, width * 0.6);
    const qreal tw = tm.horizontalAdvance(title);
    text_at(title_font_, title, left + (width - tw) / 2, y + tm.ascent(), width);
    if (!paper_.subtitle.empty()) {
      // The subject or date line at the right of the title.
      const qreal room = (width - tw) / 2 - Mm(2);
      const QString sub = lm.elidedText(Q(paper_.subtitle), Qt::ElideRight, room);
      text_at(legend_font_, sub, left + width - lm.horizontalAdvance(sub), y + tm.ascent(), room);
    }
    y += tm.height() + gap / 2;
    const qreal base = y + info.ascent();
    // The three values go into one arg call, which fills all places in a single pass; a name that
    // itself contains "%2" is thus printed as it is. The width used is kept because the legend
    // takes what is left of the line.
    const qreal used = text_at(
        info_font_, QStringLiteral("姓名：%1　　学号：%2　　班级：%3").arg(Q(s.name), Q(s.number), class_name), left,
        base, width * 0.6);
    const QString legend = QStringLiteral("浅红底 ×：答错或未答　浅橙底 △：部分得分　得分：本题得分/满分　班均：本班平均分");
    const qreal room = width - used - Mm(4);
    // Shortened before it is placed, because its left edge is found from the width that will
    // really be drawn.
    const QString shown = lm.elidedText(legend, Qt::ElideRight, room);
    p.setPen(QColor(90, 90, 90));
    text_at(legend_font_, shown, left + width - lm.horizontalAdvance(shown), base, room);
    p.setPen(Qt::black);
    y += info.height() * kInfoLeading;
    QString ranks = QStringLiteral("班级名次：%1 / %2　　年级名次：%3")
                        .arg(s.class_rank)
                        .arg(cards_.students.size())
                        .arg(s.grade_rank);
    // Without a known size of the grade the rank stands alone, not "of 0".
    if (paper_.grade_size > 0) ranks += QStringLiteral(" / %1").arg(paper_.grade_size);
    text_at(info_font_,
            QStringLiteral("总分：%1 / %2　　客观题：%3 / %4　　主观题：%5 / %6　　")
                    .arg(Q(FormatFixed(s.total, 2)), Q(Compact(paper_.total_max)), Q(FormatFixed(s.objective, 2)),
                         Q(Compact(paper_.objective_max)), Q(FormatFixed(s.subjective, 2)),
                         Q(Compact(paper_.subjective_max))) +
                ranks,
            left, y + info.ascent(), width);
    y += info.height() * kInfoLeading + gap;
  } else {
    text_at(info_bold_,
            QStringLiteral("%1　学号：%2　%3　（续，第 %4 / %5 张）")
                .arg(Q(s.name), Q(s.number), class_name)
                .arg(part + 1)
                .arg(parts),
            left, y + info.ascent(), width);
    y += info.height() * kInfoLeading + gap;
  }

  if (half.group_end > half.group_begin) {
    const QFontMetricsF fm(item_font_, device_);
    const QFontMetricsF bm(item_bold_, device_);
    // Turns lines back into groups. The last line may not be full: 5 groups at 3 to a line make 2
    // lines, and the end is min(5, 6) = 5.
    const std::size_t from = static_cast<std::size_t>(half.group_begin * chips_per_line_);
    const std::size_t to = std::min(paper_.groups.size(), static_cast<std::size_t>(half.group_end * chips_per_line_));
    for (std::size_t g = from; g < to; ++g) {
      const std::size_t k = g - from;
      const qreal x = left + static_cast<qreal>(k % static_cast<std::size_t>(chips_per_line_)) * chip_w_;
      const qreal cy = y + static_cast<qreal>(k / static_cast<std::size_t>(chips_per_line_)) * chip_h_;
      const CardGroup& group = paper_.groups[g];
      // A group for which the student has no stored score is shown as 0.
      const float score = g < s.group_scores.size() ? s.group_scores[g] : 0.0f;
      const QString caption = fm.elidedText(Q(group.caption), Qt::ElideRight, width * 0.5);
      const QString value = Q(Compact(score) + " / " + Compact(group.max_score));
      p.setFont(item_font_);
      p.drawText(QPointF(x + pad_, cy + ascent_), caption);
      p.setFont(item_bold_);
      p.drawText(QPointF(x + chip_w_ - 2 * pad_ - bm.horizontalAdvance(value), cy + ascent_), value);
    }
    // PlanFor took this same height and gap from the room before counting table rows.
    y += (half.group_end - half.group_begin) * chip_h_ + gap;
  }
  if (half.item_end > half.item_begin) DrawTable(p, s, index, half, y);
}

QString ClassRenderer::DrawnText() const {
  // Fixed wording of the cards. A new label needs its characters added here, because
  // RadicalAliases maps a radical only to a character found in this text; otherwise the label
  // could be copied from the PDF as a radical.
  QString drawn = QStringLiteral(
      "学生成绩单姓名学号班级总分客观题主观题班级名次年级名次续第张题号答案标准得分班均"
      "浅红底答错或未答浅橙底部分得分本题满分本班平均分未分班：，、／（）");
  drawn += Q(paper_.title) + Q(paper_.subtitle) + ClassLabel(cards_);
  for (const CardGroup& g : paper_.groups) drawn += Q(g.caption);
  for (const QString& s : keys_) drawn += s;
  for (const QString& s : standards_) drawn += s;
  // The full texts are used even where a cell shows a shortened one; extra characters only widen
  // the set that is looked up.
  for (const QString& s : answer_texts_) drawn += s;
  for (const StudentCard& s : cards_.students) drawn += Q(s.name) + Q(s.number);
  return drawn;
}

QByteArray ClassRenderer::Render(std::string* error) {
  const std::string where = "成绩单 " + ClassLabel(cards_).toStdString() + "：";
  QByteArray bytes;
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    // The PDF writer reads the local time for the file's creation date; libc guards its time
    // zone with a lock of its own that a race checker cannot see, so the writers of the
    // threads start one at a time (it costs nothing) and the check stays meaningful.
    std::unique_lock<std::mutex> start(StartMutex());
    QPdfWriter writer(&buffer);
    writer.setResolution(kDpi);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    writer.setTitle(Q(paper_.title) + QStringLiteral(" 学生成绩单 ") + ClassLabel(cards_));
    writer.setCreator(QStringLiteral("Vorn"));
    start.unlock();
    device_ = &writer;
    // These sizes do not vary with the item table, and they must be set before PlanFor, which
    // measures the heading with them.
    title_font_ = Font(10.5, true);
    info_font_ = Font(8.5);
    info_bold_ = Font(8.5, true);
    legend_font_ = Font(6);

    // PlanFor fits the interned texts at every size it tries, so they have to exist before the
    // first try.
    InternTexts();
    std::vector<HalfPlan> plan;
    bool fits = false;
    // From the largest size down, stopping at the first that puts a card on one half page. If none
    // does, the plan and the layout of the last try, 6 pt, remain and each card runs over several
    // halves.
    for (const qreal points : kItemPoints)
      if ((fits = PlanFor(points, plan))) break;
    if (!fits && plan.empty()) {
      *error = where + "排版失败";
      return {};
    }
    // Done once the size is settled, so that glyphs are not looked up for sizes that were
    // rejected.
    ShapeTable();

    QPainter painter;
    start.lock();
    const bool begun = painter.begin(&writer);
    start.unlock();
    if (!begun) {
      *error = where + "无法生成 PDF";
      return {};
    }
    // The plan depends on the paper and the class, not on the student, so every card of the class
    // takes the same number of halves.
    const int parts = static_cast<int>(plan.size());
    std::size_t slot = 0;  // half pages used so far
    auto next_slot = [&]() -> qreal {
      // The first page exists once painting has begun, so a new one is asked for only before slots
      // 2, 4 and so on. Slot 1 starts 148.5 mm down the first page, slot 2 at the top of the
      // second.
      if (slot > 0 && slot % 2 == 0) writer.newPage();
      const qreal top = (slot % 2) * Mm(kHalfMm);
      // The line is drawn when the lower half is taken, so a page that ends with a single card has
      // none.
      if (slot % 2 == 1) {
        // The cut line between the two cards of a page.
        QPen pen(kRuleColour, Mm(0.2), Qt::DashLine);
        painter.setPen(pen);
        painter.drawLine(QPointF(Mm(5), Mm(kHalfMm)), QPointF(Mm(kPageWidthMm - 5), Mm(kHalfMm)));
        painter.setPen(Qt::black);
      }
      ++slot;
      return top;
    };
    // An empty class still gets a page with a note.
    if (cards_.students.empty()) {
      painter.setFont(info_font_);
      painter.drawText(QPointF(Mm(kSideMm), Mm(kTopMm + 10)),
                       ClassLabel(cards_) + QStringLiteral("：本班没有学生"));
    }
    for (std::size_t s = 0; s < cards_.students.size(); ++s) {
      // Asked once per student, so a stop waits for at most the card being drawn. The painter is
      // ended before the return because the unfinished PDF is about to be dropped.
      if (stop_ && stop_()) {
        painter.end();
        *error = where + "已取消";
        return {};
      }
      // Slots are taken one after another across students: with cards of 3 parts the first student
      // fills slots 0 to 2 and the second begins in the lower half of the second page.
      for (int part = 0; part < parts; ++part)
        DrawHalf(painter, cards_.students[s], s, plan[static_cast<std::size_t>(part)], part, parts, next_slot());
      // Counted per student rather than per half page, to match the total that WriteClassCards
      // reports against.
      if (student_done_) student_done_();
    }
    if (!painter.end()) {
      *error = where + "无法生成 PDF";
      return {};
    }
  }
  if (bytes.isEmpty()) {
    *error = where + "无法生成 PDF";
    return {};
  }
  // Comes after the block that holds writer and painter, when the PDF is complete. The rewriting
  // keeps the byte length, so offsets inside the file stay valid.
  UnifyTextMaps(bytes, RadicalAliases(family_, DrawnText()));
  return bytes;
}

QByteArray RenderClass(const CardPaper& paper, const ClassCards& cards, const std::function<bool()>& stop,
                       const std::function<void()>& student_done, std::string* error) {
  ClassRenderer renderer(paper, cards, stop, student_done);
  return renderer.Render(error);
}

std::string ErrnoText(int e) {
  switch (e) {
    case EACCES:
    case EPERM: return "没有写入权限";
    case ENOSPC: return "磁盘空间不足";
    case EROFS: return "文件系统只读";
    case ENOTDIR: return "路径中有同名的文件挡住了文件夹";
    case ENAMETOOLONG: return "路径太长";
    default: return std::strerror(e);
  }
}

}  // namespace

QByteArray RenderClassCardsPdf(const CardPaper& paper, const ClassCards& cards, std::string* error,
                               const std::atomic<bool>* cancel) {
  const std::function<bool()> stop = [cancel] { return cancel != nullptr && cancel->load(); };
  ReportFontFamily();
  // The empty callback is a temporary that lives until this statement ends, which is long enough
  // for a renderer that only refers to it. Render tests it before calling.
  return RenderClass(paper, cards, stop, {}, error);
}

bool WriteClassCards(const std::string& folder, const CardPaper& paper, const std::vector<ClassCards>& classes,
                     std::string* error, const std::atomic<bool>* cancel, const CardProgress& progress) {
  namespace fs = std::filesystem;
  // Written to without a null test, so the caller must pass a string.
  error->clear();
  std::error_code ec;
  // Without its trailing slashes "out/" gives a staging name "out.tmp-XXXXXX" beside the target;
  // left as it was, the staging folder would land inside it. A lone "/" is kept.
  std::string trimmed = folder;
  while (trimmed.size() > 1 && trimmed.back() == '/') trimmed.pop_back();
  const fs::path target(trimmed);
  if (folder.empty()) {
    *error = "成绩单文件夹的名字是空的";
    return false;
  }
  if (fs::exists(target, ec) && !fs::is_directory(target, ec)) {
    *error = "无法新建文件夹 " + folder + "：已有同名的文件挡住了它";
    return false;
  }
  // A bare folder name has no parent path and is taken relative to the current directory.
  const fs::path parent = target.has_parent_path() ? target.parent_path() : fs::path(".");
  fs::create_directories(parent, ec);
  if (ec) {
    *error = "无法新建文件夹 " + parent.string() + "：" + ErrnoText(ec.value());
    return false;
  }
  // Every file is made in a folder of its own beside the target and moved in at the end, so
  // a failure or a cancellation never leaves a part of the classes looking like the whole.
  std::string staging_name = trimmed + ".tmp-XXXXXX";
  // mkdtemp replaces the six X in place with a unique ending, so it needs a writable buffer closed
  // by a zero byte. The path is read back from that buffer afterwards.
  std::vector<char> buf(staging_name.begin(), staging_name.end());
  buf.push_back('\0');
  if (::mkdtemp(buf.data()) == nullptr) {
    *error = "无法在文件夹 " + parent.string() + " 中新建成绩单文件夹：" + ErrnoText(errno);
    return false;
  }
  const std::string staging(buf.data());
  auto drop_staging = [&] { fs::remove_all(staging, ec); };

  ReportFontFamily();  // made once here, before the threads look it up
  std::vector<std::string> names;
  for (const ClassCards& c : classes) names.push_back(c.class_name);
  const std::vector<std::string> files = ClassCardFileNames(names);

  // The largest classes first, so no thread is left with a big one at the end.
  std::vector<std::size_t> order(classes.size());
  // order[k] is the class drawn at place k. Results and file names stay indexed by class, so the
  // sorting changes when a class is drawn and nothing else.
  std::iota(order.begin(), order.end(), 0);
  std::stable_sort(order.begin(), order.end(),
                   [&](std::size_t a, std::size_t b) { return classes[a].students.size() > classes[b].students.size(); });

  std::size_t total = 0;
  for (const ClassCards& c : classes) total += c.students.size();
  // Raised by the first class that fails; through stop() the classes still being drawn then give
  // up at their next student.
  std::atomic<bool> failed{false};
  std::mutex progress_mutex;
  std::size_t done = 0;
  // One slot per class, written only by the thread that draws it, so no lock is needed.
  std::vector<std::string> errors(classes.size());
  const std::function<bool()> stop = [&] { return failed.load() || (cancel != nullptr && cancel->load()); };
  const std::function<void()> student_done = [&] {
    if (!progress) return;
    // The lock keeps calls of the callback from overlapping and covers the increment too, so the
    // reported counts rise by one each time.
    std::lock_guard<std::mutex> lock(progress_mutex);
    progress(++done, total);
  };

  auto one = [&](std::size_t k) {
    const std::size_t c = order[k];
    std::string why;
    QByteArray bytes;
    try {
      bytes = RenderClass(paper, classes[c], stop, student_done, &why);
    } catch (const std::bad_alloc&) {
      why = "成绩单 " + ClassLabel(classes[c]).toStdString() + "：内存不足";
    }
    // Empty bytes are the one sign of failure, whether Render returned them or memory ran out
    // before anything was assigned.
    if (bytes.isEmpty()) {
      // A class stopped because another failed (or the user cancelled) has nothing to say.
      if (stop()) return;
      errors[c] = why;
      failed = true;
      return;
    }
    const std::string path = staging + "/" + files[c];
    SaveResult saved;
    const bool ok = WriteFileAtomically(
        path, [&](int fd) { return WriteAllToFd(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())); },
        &saved);
    if (!ok) {
      // Names the file in the folder the user chose, since the staging folder will be gone by the
      // time the message is read.
      errors[c] = fs::path(folder).append(files[c]).string() + "：" + SaveFailureText(saved.failure);
      failed = true;
      return;
    }
  };
  std::atomic<bool> stop_flag{false};
  bool all = true;
  try {
    all = ParallelFor(
        order.size(), 1,
        [&](std::size_t begin, std::size_t end, std::size_t) {
          for (std::size_t k = begin; k < end; ++k) {
            if (stop()) {
              stop_flag = true;
              return;
            }
            one(k);
          }
        },
        &stop_flag);
  } catch (const std::exception& e) {
    drop_staging();
    *error = std::string("生成成绩单失败：") + e.what();
    return false;
  }
  // Looked at before the cancellation, so a real failure is not reported as a cancelled run. When
  // several classes failed, the first in class order is named, not the first in time.
  for (const std::string& e : errors)
    if (!e.empty()) {
      drop_staging();
      *error = e;
      return false;
    }
  // The flag is read once more so that a cancellation arriving after the last class was drawn
  // still leaves the target untouched.
  if (!all || (cancel != nullptr && cancel->load())) {
    drop_staging();
    *error = "已取消生成成绩单，文件夹 " + folder + " 未改动";
    return false;
  }

  // A folder in the place of a class's file would stop the move half way; found before any move.
  for (const std::string& f : files)
    if (fs::is_directory(target / f, ec)) {
      drop_staging();
      *error = (target / f).string() + "：已有同名的文件夹挡住了这个班的成绩单";
      return false;
    }
  // Not an error when the folder already exists. Its parent was made at the start, so one level is
  // enough.
  fs::create_directory(target, ec);
  if (ec) {
    drop_staging();
    *error = "无法新建文件夹 " + folder + "：" + ErrnoText(ec.value());
    return false;
  }
  for (std::size_t c = 0; c < classes.size(); ++c) {
    const std::string from = staging + "/" + files[c];
    const std::string to = (target / files[c]).string();
    // Staging and target share a parent folder, so this is a move rather than a copy. On POSIX a
    // file of the same name is replaced; other files in the folder stay.
    if (std::rename(from.c_str(), to.c_str()) != 0) {
      // Kept before the cleanup, whose own system calls may change errno.
      const int e = errno;
      drop_staging();
      *error = to + "：无法放入成绩单文件夹（" + ErrnoText(e) + "）";
      return false;
    }
  }
  drop_staging();
  return true;
}

CardSet BuildCardSet(const ExamSession& session, const ClassData& data) {
  CardSet set;
  CardPaper& paper = set.paper;
  const ClassComparison& c = data.comparison;
  const GridTable& answers = session.Answers();
  // The card adds 学生成绩单 after the exam's name.
  const std::string& exam = session.Definition().GetExamPath();
  // Keeps the part after the last slash and then drops the extension: "exams/mid.dat" becomes
  // "mid". A dot at the very start is not taken for an extension, so such a name is not emptied.
  std::string name = exam.substr(exam.find_last_of('/') == std::string::npos ? 0 : exam.find_last_of('/') + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  paper.title = name;
  paper.grade_size = static_cast<int>(c.students.size());
  // The groups in key order: an item joins the group of its key's first part and kind.
  std::vector<std::size_t> group_of;
  // The kind is part of the key, so a question with both objective and subjective items makes two
  // groups.
  std::map<std::pair<std::string, bool>, std::size_t> groups;
  for (std::size_t i : c.kept_items) {
    const ClassItem& item = data.items[i];
    const bool objective = data.item_objective[i];
    // Key "3-2" belongs to "3"; a key without a dash is its own first part, because substr then
    // takes the whole text.
    const std::string head = item.key.substr(0, item.key.find('-'));
    // The number offered is the place the group will get if it is new, so groups stand in the
    // order in which kept_items first reaches them.
    const auto [it, added] = groups.try_emplace({head, objective}, paper.groups.size());
    if (added) {
      const std::string number = FormatInt(IntValue(head));
      paper.groups.push_back({"第" + number + "大题（" + (objective ? "客观题" : "主观题") + "）", 0, objective});
    }
    // Parallel to kept_items, not to all items: entry j is the group of the j-th kept item.
    group_of.push_back(it->second);
    paper.groups[it->second].max_score += item.full_score;
    (objective ? paper.objective_max : paper.subjective_max) += item.full_score;
    const std::string standard =
        objective ? std::string(StandardAnswerText(answers, data.item_columns[i])) : std::string();
    paper.items.push_back({item.key, standard, item.full_score});
  }
  paper.total_max = paper.objective_max + paper.subjective_max;

  // Scores are stored per student over all items, kept or not, so this is the full count: with 40
  // items, item 5 of student 2 is at 2 * 40 + 5 = 85.
  const std::size_t k = data.items.size();
  const int rows = StudentCount(answers);
  set.classes.resize(c.grouping.ClassCount());
  for (std::size_t cls = 0; cls < set.classes.size(); ++cls) {
    ClassCards& cards = set.classes[cls];
    cards.class_name = c.grouping.names[cls];
    // Rates are indexed by the place among the kept items and full scores by the item itself. A
    // rate of 0.75 on an item worth 2 points gives an average of 1.5.
    for (std::size_t j = 0; j < c.kept_items.size(); ++j)
      cards.item_averages.push_back(c.class_item_rates[cls][j] * data.items[c.kept_items[j]].full_score);
    for (const std::uint32_t s : c.grouping.Members(cls)) {
      StudentCard card;
      card.number = data.numbers[s];
      card.name = data.names[s];
      card.total = static_cast<float>(data.totals[s]);
      card.objective = static_cast<float>(data.objective[s]);
      card.subjective = static_cast<float>(data.subjective[s]);
      card.class_rank = c.students[s].class_rank;
      card.grade_rank = c.students[s].grade_rank;
      card.group_scores.assign(paper.groups.size(), 0.0f);
      for (std::size_t j = 0; j < c.kept_items.size(); ++j) {
        const std::size_t i = c.kept_items[j];
        const float score = data.scores[s * k + i];
        const bool objective = data.item_objective[i];
        // Students start below the table's header rows. One beyond the table's last row gets an
        // empty answer instead of a read past the end.
        const std::string_view answer =
            static_cast<int>(s) < rows
                ? answers.ItemTextView(kAnswerHeaderRows + static_cast<int>(s), data.item_columns[i])
                : std::string_view();
        // Adds up over the kept items only, like the group's maximum, so score and maximum cover
        // the same items.
        card.group_scores[group_of[j]] += score;
        card.AddAnswer(answer, score, MarkFor(answer, score, data.items[i].full_score, objective));
      }
      cards.students.push_back(std::move(card));
    }
  }
  return set;
}

std::string CardsFolderFor(const std::string& result_path) {
  const std::size_t sep = result_path.find_last_of('/');
  const std::string folder = sep == std::string::npos ? std::string() : result_path.substr(0, sep + 1);
  std::string name = sep == std::string::npos ? result_path : result_path.substr(sep + 1);
  if (const std::size_t dot = name.find_last_of('.'); dot != std::string::npos && dot > 0) name.resize(dot);
  const std::string suffix = "-统计结果";
  // The strict comparison leaves a name that consists of the suffix alone as it is. Otherwise
  // "d/mid-统计结果.xlsx" gives "d/mid-成绩单", and "mid.xlsx", without folder or suffix, gives
  // "mid-成绩单".
  if (name.size() > suffix.size() && name.compare(name.size() - suffix.size(), suffix.size(), suffix) == 0)
    name.resize(name.size() - suffix.size());
  return folder + name + "-成绩单";
}

}  // namespace vorn
