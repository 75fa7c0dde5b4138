/*
 * Turns the report's list of parts into the bytes of an ODF text package, a zip archive built by
 * hand in memory. One pass over the parts gathers paragraph styles, a second one fills the body
 * and adds the tables' styles, and both strings are then joined into content.xml. The histogram's
 * bitmap is made on a second thread meanwhile, so its result may be read only after that thread
 * has been waited for. Entries go into the archive in the order of the Add calls, the mimetype
 * first, and Finish closes it with the directory of what was added.
 */
#include "render/report_odt.h"

#include <zlib.h>

#include <QImage>
#include <QMap>
#include <QThread>
#include <algorithm>
#include <cstdint>
#include <exception>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include "common/text.h"
#include "render/png_encoder.h"
#include "render/report_document.h"

namespace vorn {

namespace {

constexpr const char* kMimeType = "application/vnd.oasis.opendocument.text";
// A chart's pixel width is its display width in 96ths of an inch scaled to this: 600 wide gives
// 600 / 96 * 300 = 1875 device pixels.
constexpr int kChartDpi = 300;

// ---- the package: a zip archive, the mimetype first and stored ----------------------------

class ZipWriter {
 public:
  // Appends one entry and remembers it for the directory. Each failing path returns before the
  // header is written, so a false result leaves the archive as it was.
  bool Add(const std::string& name, const std::string& data, bool compress) {
    // Sizes are stored in 32-bit fields and zlib takes its input length as a 32-bit number, so
    // larger data is refused before the casts below could cut it.
    if (data.size() > std::numeric_limits<std::uint32_t>::max() - 1) return false;
    std::string stored;
    if (compress) {
      z_stream z{};
      // Negative window bits make zlib write a raw deflate stream without its own header and
      // checksum, which is what zip method 8 expects.
      if (deflateInit2(&z, 3, Z_DEFLATED, -MAX_WBITS, 8, Z_DEFAULT_STRATEGY) != Z_OK) return false;
      // deflateBound gives the worst-case size, so a single deflate call with Z_FINISH can take
      // the whole input and no output loop is needed.
      stored.resize(deflateBound(&z, static_cast<uLong>(data.size())));
      z.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
      z.avail_in = static_cast<uInt>(data.size());
      z.next_out = reinterpret_cast<Bytef*>(stored.data());
      z.avail_out = static_cast<uInt>(stored.size());
      const int rc = deflate(&z, Z_FINISH);
      stored.resize(z.total_out);
      deflateEnd(&z);
      // Checked after deflateEnd, so zlib's state is released whether or not the stream was
      // completed.
      if (rc != Z_STREAM_END) return false;
    }
    const std::string& body = compress ? stored : data;
    Entry e;
    e.name = name;
    e.method = compress ? 8 : 0;
    // The checksum covers the original bytes, not the compressed ones; a reader verifies it after
    // unpacking.
    e.crc = static_cast<std::uint32_t>(
        crc32_z(crc32(0, nullptr, 0), reinterpret_cast<const Bytef*>(data.data()), data.size()));
    e.compressed = static_cast<std::uint32_t>(body.size());
    e.size = static_cast<std::uint32_t>(data.size());
    // Taken before the header is appended: the directory must point at the start of the entry's
    // local header, not at its data.
    e.offset = static_cast<std::uint32_t>(out_.size());
    // The 64 spare bytes cover the fixed 30 of a local header. Keeping the archive within 32 bits
    // here keeps the next entry's offset valid.
    if (out_.size() + body.size() + name.size() + 64 > std::numeric_limits<std::uint32_t>::max()) return false;
    Header(0x04034b50, e, false);
    out_ += body;
    entries_.push_back(std::move(e));
    return true;
  }

  // Writes one directory record per entry and then the end record. To be called once, after the
  // last Add, since it appends to the same buffer and the directory has to follow all the data.
  QByteArray Finish() {
    const std::uint32_t start = static_cast<std::uint32_t>(out_.size());
    for (const Entry& e : entries_) Header(0x02014b50, e, true);
    const std::uint32_t length = static_cast<std::uint32_t>(out_.size()) - start;
    // End record: two disk numbers, the entry count for this disk and in total, the directory's
    // length and start, and an empty comment. Readers find the directory through it.
    U32(0x06054b50);
    U16(0);
    U16(0);
    U16(static_cast<std::uint16_t>(entries_.size()));
    U16(static_cast<std::uint16_t>(entries_.size()));
    U32(length);
    U32(start);
    U16(0);
    return QByteArray(out_.data(), static_cast<qsizetype>(out_.size()));
  }

 private:
  // What the local header states about an entry, kept because the central directory repeats it and
  // adds the offset.
  struct Entry {
    std::string name;
    std::uint16_t method = 0;
    std::uint32_t crc = 0, compressed = 0, size = 0, offset = 0;
  };

  // Low byte first, whatever the machine's byte order. U32 builds on this: 0x04034b50 comes out as
  // 50 4B 03 04, the "PK" mark of a local header.
  void U16(std::uint16_t v) {
    out_ += static_cast<char>(v & 0xFF);
    out_ += static_cast<char>(v >> 8);
  }
  void U32(std::uint32_t v) {
    U16(static_cast<std::uint16_t>(v & 0xFFFF));
    U16(static_cast<std::uint16_t>(v >> 16));
  }
  // Writes both kinds of record, whose shared fields come in the same order: 30 bytes plus the
  // name for a local header, 46 plus the name for a directory record. The order of the calls is
  // the file format.
  void Header(std::uint32_t signature, const Entry& e, bool central) {
    U32(signature);
    if (central) U16(20);  // made by
    U16(20);               // needed to extract
    U16(0);                // flags
    U16(e.method);
    U16(0);                // time
    // Year since 1980 from bit 9, month from bit 5, day in the low bits: 40 << 9 | 1 << 5 | 1 =
    // 20513.
    U16((2020 - 1980) << 9 | 1 << 5 | 1);  // 2020-01-01: a fixed date keeps the bytes reproducible
    U32(e.crc);
    U32(e.compressed);
    U32(e.size);
    U16(static_cast<std::uint16_t>(e.name.size()));
    U16(0);  // extra
    if (central) {
      U16(0);  // comment
      U16(0);  // disk
      U16(0);  // internal attributes
      U32(0);  // external attributes
      U32(e.offset);
    }
    out_ += e.name;
  }

  std::string out_;
  std::vector<Entry> entries_;
};

// ---- XML ----------------------------------------------------------------------------------

void Escaped(std::string& out, const std::string& text) {
  // Working by bytes is fine for UTF-8, as the bytes of multi-byte characters are all 0x80 or
  // above and match no case. The cast to unsigned char matters for them: as negative chars they
  // would pass for control characters and turn into spaces. Line feeds do become spaces. Quotes
  // are escaped so the result also fits inside an attribute.
  for (const char c : text) {
    switch (c) {
      case '&': out += "&amp;"; break;
      case '<': out += "&lt;"; break;
      case '>': out += "&gt;"; break;
      case '"': out += "&quot;"; break;
      default:
        // Control characters other than tab are not allowed in XML 1.0.
        if (static_cast<unsigned char>(c) < 0x20 && c != '\t') out += ' ';
        else out += c;
    }
  }
}

std::string Utf8(const QString& s) { return s.toStdString(); }

std::string Number(double v) { return FormatFixed(v, 3); }

// `family` must already be escaped, since it goes into attributes as it is. Font, size and weight
// are each given twice because ODF keeps separate properties for Asian text; without them the
// Chinese characters would not follow these settings. A null `colour` leaves the attribute out.
std::string TextProperties(const std::string& family, double points, bool bold, const char* colour = nullptr) {
  const std::string size = Number(points) + "pt";
  const char* weight = bold ? "bold" : "normal";
  std::string p = "<style:text-properties style:font-name=\"Report\" fo:font-family=\"" + family +
                  "\" style:font-name-asian=\"Report\" style:font-family-asian=\"" + family +
                  "\" fo:font-size=\"" + size + "\" style:font-size-asian=\"" + size + "\" fo:font-weight=\"" +
                  weight + "\" style:font-weight-asian=\"" + weight + "\"";
  if (colour) p += std::string(" fo:color=\"") + colour + "\"";
  return p + "/>";
}

// Tests flags, so vertical alignment bits do not matter; anything neither centred nor
// right-aligned becomes "start".
const char* Alignment(Qt::Alignment a) {
  if (a & Qt::AlignHCenter) return "center";
  if (a & Qt::AlignRight) return "end";
  return "start";
}

// Pixels of 96 per inch as millimetres.
std::string Mm(qreal pixels) { return Number(pixels * 25.4 / 96.0) + "mm"; }

}  // namespace

QByteArray WriteReportOdt(const ReportDocument& document, std::string& error) {
  // The histogram's bitmap is drawn and packed as PNG (most of the package's time) on a thread
  // of its own while the XML is written and compressed here; the bytes are the same.
  QByteArray png;
  // These three variables are written by the thread and read here after the wait, which is why
  // they need no lock. They are declared before the thread so that they outlive it.
  bool png_made = false;
  std::exception_ptr png_error;
  std::unique_ptr<QThread> png_thread(QThread::create([&] {
    try {
      const QImage image =
          document.ChartBitmap(static_cast<int>(document.ChartDisplaySize().width() / 96.0 * kChartDpi));
      png = EncodePng(image);
      png_made = !png.isEmpty();
    } catch (...) {
      // An exception must not leave a QThread's function, so it is carried over and rethrown on
      // the calling thread.
      png_error = std::current_exception();
    }
  }));
  png_thread->start();
  // Joined on every way out, an exception included.
  struct Join {
    // Declared after the thread's owner and therefore destroyed before it: the wait ends before
    // the QThread is deleted and before the captured variables go. Deleting a running QThread
    // would abort the program.
    QThread& thread;
    ~Join() { thread.wait(); }
  } join{*png_thread};

  const std::vector<ReportPart>& parts = document.Parts();
  // Escaped once here; the styles and font declarations below insert it directly.
  std::string family;
  Escaped(family, Utf8(ReportFontFamily()));

  // One paragraph style per kind of paragraph.
  QMap<QString, int> paragraph_styles;
  // Runs parallel to the parts. Style numbers start at 1, so the 0 kept for tables and pictures
  // names no style.
  std::vector<int> style_of(parts.size(), 0);
  std::string styles;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ReportPart& p = parts[i];
    if (p.kind != ReportPart::Kind::kParagraph) continue;
    // The key holds each property that the style below depends on, e.g. "12/0/1/0/2" for 12 pt,
    // not bold, left, no page break, 2 after. A property added to the style must be added here
    // too, or differing paragraphs would share one style.
    const QString key = QStringLiteral("%1/%2/%3/%4/%5")
                            .arg(p.points)
                            .arg(p.bold)
                            .arg(static_cast<int>(p.align))
                            .arg(p.page_break)
                            .arg(p.space_after);
    auto it = paragraph_styles.constFind(key);
    if (it == paragraph_styles.constEnd()) {
      const int n = static_cast<int>(paragraph_styles.size()) + 1;
      it = paragraph_styles.insert(key, n);
      styles += "<style:style style:name=\"P" + std::to_string(n) +
                "\" style:family=\"paragraph\"><style:paragraph-properties fo:text-align=\"" + Alignment(p.align) +
                "\" fo:margin-top=\"0mm\" fo:margin-bottom=\"" + Mm(p.space_after) + "\"" +
                (p.page_break ? " fo:break-before=\"page\"" : "") + "/>" +
                TextProperties(family, p.points, p.bold) + "</style:style>";
    }
    style_of[i] = it.value();
  }
  // The cells: bordered, padded, the heading shaded; texts centred, the flags dark red.
  styles +=
      "<style:style style:name=\"TB1\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:border=\"0.13mm solid #000000\" fo:padding=\"0.79mm\"/></style:style>"
      "<style:style style:name=\"TB2\" style:family=\"table-cell\"><style:table-cell-properties "
      "fo:border=\"0.13mm solid #000000\" fo:padding=\"0.79mm\" fo:background-color=\"#ebebeb\"/></style:style>";
  // The three cell styles: PC for ordinary cells, PH for the heading row, PF for the flag column.
  // Their letters keep them apart from the numbered P1, P2 and so on.
  styles += "<style:style style:name=\"PC\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"center\"/>" + TextProperties(family, 10.5, false) + "</style:style>";
  styles += "<style:style style:name=\"PH\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"center\"/>" + TextProperties(family, 10.5, true) + "</style:style>";
  styles += "<style:style style:name=\"PF\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"center\"/>" + TextProperties(family, 10.5, false, "#800000") + "</style:style>";
  styles += "<style:style style:name=\"PP\" style:family=\"paragraph\"><style:paragraph-properties "
            "fo:text-align=\"center\"/></style:style>"
            "<style:style style:name=\"FR\" style:family=\"graphic\"><style:graphic-properties "
            "style:vertical-pos=\"top\" style:vertical-rel=\"baseline\"/></style:style>";

  std::string body;
  int tables = 0;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    const ReportPart& p = parts[i];
    switch (p.kind) {
      case ReportPart::Kind::kParagraph:
        body += "<text:p text:style-name=\"P" + std::to_string(style_of[i]) + "\">";
        Escaped(body, Utf8(p.text));
        body += "</text:p>";
        break;
      case ReportPart::Kind::kPicture: {
        const QSizeF size = p.size;
        // The picture is anchored as a character, so it flows with its centred paragraph. The href
        // has to equal the name under which the PNG is added to the archive; both use the same
        // constants.
        body += std::string("<text:p text:style-name=\"PP\"><draw:frame draw:style-name=\"FR\" draw:name=\"") +
                (p.class_chart ? "class-means" : "histogram") + "\" "
                "text:anchor-type=\"as-char\" svg:width=\"" + Mm(size.width()) + "\" svg:height=\"" +
                Mm(size.height()) + "\" draw:z-index=\"0\"><draw:image xlink:href=\"Pictures/" +
                (p.class_chart ? kReportClassChartName : kReportChartName) +
                "\" xlink:type=\"simple\" xlink:show=\"embed\" xlink:actuate=\"onLoad\"/>"
                "</draw:frame></text:p>";
        break;
      }
      case ReportPart::Kind::kTable: {
        const std::string name = "T" + std::to_string(++tables);
        // A column without a weight counts as 1. With three columns and weights 1 and 2 the total
        // is 4, giving 42.5, 85 and 42.5 mm of the 170 mm that A4 leaves between its margins.
        qreal total = 0;
        for (int c = 0; c < p.columns; ++c) total += c < static_cast<int>(p.weights.size()) ? p.weights[c] : 1;
        styles += "<style:style style:name=\"" + name + "\" style:family=\"table\"><style:table-properties "
                  "style:width=\"170mm\" table:align=\"margins\"/></style:style>";
        for (int c = 0; c < p.columns; ++c) {
          const qreal w = c < static_cast<int>(p.weights.size()) ? p.weights[c] : 1;
          // The width is written in millimetres and again as a relative share in thousandths, so a
          // weight of 1.5 becomes "1500*".
          styles += "<style:style style:name=\"" + name + "." + std::to_string(c + 1) +
                    "\" style:family=\"table-column\"><style:table-column-properties style:column-width=\"" +
                    Number(170.0 * w / total) + "mm\" style:rel-column-width=\"" +
                    std::to_string(static_cast<long long>(w * 1000)) + "*\"/></style:style>";
        }
        body += "<table:table table:name=\"" + name + "\" table:style-name=\"" + name + "\">";
        for (int c = 0; c < p.columns; ++c)
          body += "<table:table-column table:style-name=\"" + name + "." + std::to_string(c + 1) + "\"/>";
        // Rows beyond the table's own are written with empty cells until `min_rows` is reached.
        const int rows = std::max<int>(static_cast<int>(p.table.size()), p.min_rows);
        for (int r = 0; r < rows; ++r) {
          // Opened and closed around row 0 alone; this element is what makes a word processor
          // repeat the heading on following pages.
          if (r == 0) body += "<table:table-header-rows>";
          body += "<table:table-row>";
          for (int c = 0; c < p.columns; ++c) {
            body += r == 0 ? "<table:table-cell table:style-name=\"TB2\" office:value-type=\"string\">"
                           : "<table:table-cell table:style-name=\"TB1\" office:value-type=\"string\">";
            // Row 0 is tested first, so the heading of the flag column keeps the heading style and
            // is not coloured.
            const char* style = r == 0 ? "PH" : (p.flag_column && c == p.columns - 1 ? "PF" : "PC");
            // Stays null for a padded row or past the end of a short one. Such a cell still gets
            // an empty styled paragraph, so each row has `columns` cells.
            const std::string* text = nullptr;
            if (r < static_cast<int>(p.table.size()) && c < static_cast<int>(p.table[r].size()))
              text = &p.table[r][static_cast<std::size_t>(c)];
            if (text && !text->empty()) {
              body += std::string("<text:p text:style-name=\"") + style + "\">";
              Escaped(body, *text);
              body += "</text:p>";
            } else {
              body += std::string("<text:p text:style-name=\"") + style + "\"/>";
            }
            body += "</table:table-cell>";
          }
          body += "</table:table-row>";
          if (r == 0) body += "</table:table-header-rows>";
        }
        body += "</table:table>";
        break;
      }
    }
  }

  // Shared by content.xml, styles.xml and meta.xml; a prefix used in any of them must be declared
  // here or the XML is not well-formed in its namespaces.
  const std::string ns =
      " xmlns:office=\"urn:oasis:names:tc:opendocument:xmlns:office:1.0\""
      " xmlns:style=\"urn:oasis:names:tc:opendocument:xmlns:style:1.0\""
      " xmlns:text=\"urn:oasis:names:tc:opendocument:xmlns:text:1.0\""
      " xmlns:table=\"urn:oasis:names:tc:opendocument:xmlns:table:1.0\""
      " xmlns:draw=\"urn:oasis:names:tc:opendocument:xmlns:drawing:1.0\""
      " xmlns:fo=\"urn:oasis:names:tc:opendocument:xmlns:xsl-fo-compatible:1.0\""
      " xmlns:xlink=\"http://www.w3.org/1999/xlink\""
      " xmlns:dc=\"http://purl.org/dc/elements/1.1/\""
      " xmlns:meta=\"urn:oasis:names:tc:opendocument:xmlns:meta:1.0\""
      " xmlns:svg=\"urn:oasis:names:tc:opendocument:xmlns:svg-compatible:1.0\""
      " office:version=\"1.2\"";
  // Declares the name "Report" that TextProperties refers to.
  const std::string fonts = "<office:font-face-decls><style:font-face style:name=\"Report\" svg:font-family=\"'" +
                            family + "'\"/></office:font-face-decls>";
  // Automatic styles must come before the body, yet table styles are found while the body is
  // built, hence the two separate strings joined here.
  std::string content = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-content" + ns + ">" + fonts +
                        "<office:automatic-styles>" + styles + "</office:automatic-styles><office:body><office:text>";
  content += body;
  content += "</office:text></office:body></office:document-content>";
  // The body now lives in `content` as well; dropping this copy lowers the peak memory before
  // compression.
  body.clear();
  body.shrink_to_fit();

  // Holds the page layout, the default paragraph style and the footer, whose page number and count
  // are fields filled in by the word processor.
  const std::string page_styles =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-styles" + ns + ">" + fonts +
      "<office:styles><style:default-style style:family=\"paragraph\">" + TextProperties(family, 12, false) +
      "</style:default-style><style:style style:name=\"Footer\" style:family=\"paragraph\"><style:paragraph-properties "
      "fo:text-align=\"center\"/>" + TextProperties(family, 9, false) + "</style:style></office:styles>"
      "<office:automatic-styles><style:page-layout style:name=\"PM\"><style:page-layout-properties "
      "fo:page-width=\"210mm\" fo:page-height=\"297mm\" style:print-orientation=\"portrait\" fo:margin-top=\"20mm\" "
      "fo:margin-bottom=\"11mm\" fo:margin-left=\"20mm\" fo:margin-right=\"20mm\"/><style:footer-style>"
      "<style:header-footer-properties fo:min-height=\"0mm\" fo:margin-top=\"4mm\"/></style:footer-style>"
      "</style:page-layout></office:automatic-styles><office:master-styles><style:master-page "
      "style:name=\"Standard\" style:page-layout-name=\"PM\"><style:footer><text:p text:style-name=\"Footer\">第 "
      "<text:page-number text:select-page=\"current\"/> 页，共 <text:page-count/> 页</text:p></style:footer>"
      "</style:master-page></office:master-styles></office:document-styles>";
  // The first part's text serves as the title, empty when there are no parts.
  std::string title;
  Escaped(title, Utf8(parts.empty() ? QString() : parts.front().text));
  const std::string meta = "<?xml version=\"1.0\" encoding=\"UTF-8\"?><office:document-meta" + ns +
                           "><office:meta><dc:title>" + title + "</dc:title><meta:generator>Vorn</meta:generator>"
                           "</office:meta></office:document-meta>";
  const std::string picture = std::string("Pictures/") + kReportChartName;
  const std::string class_picture = std::string("Pictures/") + kReportClassChartName;
  // Lists the package's files with their types. The class chart appears under the same condition
  // as its Add call below, so no listed file is absent from the archive.
  const std::string manifest =
      "<?xml version=\"1.0\" encoding=\"UTF-8\"?><manifest:manifest "
      "xmlns:manifest=\"urn:oasis:names:tc:opendocument:xmlns:manifest:1.0\" manifest:version=\"1.2\">"
      "<manifest:file-entry manifest:full-path=\"/\" manifest:media-type=\"" + std::string(kMimeType) + "\"/>"
      "<manifest:file-entry manifest:full-path=\"content.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"styles.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"meta.xml\" manifest:media-type=\"text/xml\"/>"
      "<manifest:file-entry manifest:full-path=\"" + picture + "\" manifest:media-type=\"image/png\"/>" +
      (document.HasClassChart() ? "<manifest:file-entry manifest:full-path=\"" + class_picture +
                                      "\" manifest:media-type=\"image/png\"/>"
                                : std::string()) +
      "</manifest:manifest>";

  // The class chart is small; it is drawn here while the histogram's thread finishes.
  QByteArray class_png;
  if (document.HasClassChart()) {
    const QImage image =
        document.ClassChartBitmap(static_cast<int>(document.ClassChartDisplaySize().width() / 96.0 * kChartDpi));
    class_png = EncodePng(image);
    // An empty result means the picture could not be made. Returning here still waits for the
    // histogram's thread through `join`.
    if (class_png.isEmpty()) {
      error = "无法生成 ODT（内存不足，画不出班级平均分图）";
      return {};
    }
  }

  ZipWriter zip;
  // The mimetype goes first and uncompressed so that a reader can recognise the file by its
  // leading bytes: after a 30-byte header and the 8-byte name, the type starts at offset 38.
  if (!zip.Add("mimetype", kMimeType, false) || !zip.Add("META-INF/manifest.xml", manifest, true) ||
      !zip.Add("meta.xml", meta, true) || !zip.Add("styles.xml", page_styles, true) ||
      !zip.Add("content.xml", content, true)) {
    error = "无法生成 ODT（报告超过 4 GB）";
    return {};
  }
  // The thread's results must not be touched before this. The later wait in `join` then returns at
  // once.
  png_thread->wait();
  // Comes before the flag's test, since an exception also leaves `png_made` false and would
  // otherwise be reported as lack of memory.
  if (png_error) std::rethrow_exception(png_error);
  if (!png_made) {
    error = "无法生成 ODT（内存不足，画不出直方图）";
    return {};
  }
  // PNG data is already deflated, so the pictures are stored as they are; compressing them again
  // would cost time for almost no gain.
  if (!zip.Add(picture, std::string(png.constData(), static_cast<std::size_t>(png.size())), false) ||
      (document.HasClassChart() &&
       !zip.Add(class_picture, std::string(class_png.constData(), static_cast<std::size_t>(class_png.size())),
                false))) {
    error = "无法生成 ODT（报告超过 4 GB）";
    return {};
  }
  return zip.Finish();
}

}  // namespace vorn
