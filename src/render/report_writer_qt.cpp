#include "render/report_writer_qt.h"

#include <sys/stat.h>

#include <cerrno>

#include <QAbstractTextDocumentLayout>
#include <QBuffer>
#include <QGuiApplication>
#include <QPageLayout>
#include <QPageSize>
#include <QPainter>
#include <QPdfWriter>
#include <QThread>
#include <QTextDocument>
#include <QTextDocumentWriter>
#include <clocale>
#include <cstdio>
#include <exception>
#include <string_view>
#include <vector>

#include "render/report_document.h"
#include "render/pdf_text_maps.h"
#include "render/report_odt.h"
#include "common/atomic_file.h"

namespace vorn {

namespace {

constexpr int kPdfResolution = 1200;  // dots per inch of the PDF's coordinates
constexpr qreal kMmPerInch = 25.4;


std::string FolderOf(const std::string& path) {
  const std::size_t slash = path.find_last_of('/');
  if (slash == std::string::npos) return ".";
  if (slash == 0) return "/";
  return path.substr(0, slash);
}

bool SameFile(const struct stat& a, const std::string& path) {
  struct stat b;
  return ::stat(path.c_str(), &b) == 0 && a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Every letter case of ".xls": the result workbook keeps the case the user typed.
std::vector<std::string> XlsSpellings() {
  std::vector<std::string> out;
  for (int mask = 0; mask < 8; ++mask) {
    std::string e = ".xls";
    for (int i = 0; i < 3; ++i)
      if (mask & (1 << i)) e[static_cast<std::size_t>(i + 1)] = static_cast<char>(e[static_cast<std::size_t>(i + 1)] - 32);
    out.push_back(e);
  }
  return out;
}

bool WriteBytes(const std::string& path, const QByteArray& bytes, std::string& error, SaveFailure& failure) {
  SaveResult result;
  const bool ok = WriteFileAtomically(
      path, [&](int fd) { return WriteAllToFd(fd, bytes.constData(), static_cast<std::size_t>(bytes.size())); },
      &result);
  if (ok) return true;
  failure = result.failure;
  if (result.failure.error == EISDIR)
    error = path + "：已有同名的文件夹";
  else if (result.failure.cause == SaveCause::kFolderMissing)
    error = path + "：文件夹不存在（" + FolderOf(path) + "）";
  else
    error = path + "：" + SaveFailureText(result.failure);
  return false;
}


}  // namespace

std::string ReportTargetConflict(const std::string& target, const std::string& base_path,
                                 const std::string& exam_path) {
  if (!exam_path.empty() && target == exam_path) return target + "：这是考试文件，报告不会覆盖它";
  struct stat st;
  if (::stat(target.c_str(), &st) != 0) return {};
  if (!exam_path.empty() && SameFile(st, exam_path)) return target + "：这是考试文件，报告不会覆盖它";
  for (const std::string& ext : XlsSpellings())
    if (SameFile(st, base_path + ext)) return target + "：这是统计结果工作簿，报告不会覆盖它";
  return {};
}

QByteArray RenderReportPdf(ReportDocument& document, std::string& error) {
  QByteArray bytes;
  // The engine writes in small pieces; room for an ordinary report saves regrowing the buffer.
  bytes.reserve(1 << 20);
  QBuffer buffer(&bytes);
  buffer.open(QIODevice::WriteOnly);
  {
    QPdfWriter writer(&buffer);
    writer.setResolution(kPdfResolution);
    writer.setPageLayout(QPageLayout(QPageSize(QPageSize::A4), QPageLayout::Portrait, QMarginsF(0, 0, 0, 0),
                                     QPageLayout::Millimeter));
    writer.setTitle(document.Parts().empty() ? QString() : document.Parts().front().text);
    writer.setCreator(QStringLiteral("Vorn"));

    const qreal dpmm = kPdfResolution / kMmPerInch;
    const QSizeF page(ReportPageGeometry::kPageWidthMm * dpmm, ReportPageGeometry::kPageHeightMm * dpmm);
    const qreal margin = ReportPageGeometry::kMarginMm * dpmm;
    const QRectF body(margin, margin, page.width() - 2 * margin, page.height() - 2 * margin);
    const ReportPagination pagination = document.Paginate(&writer, body.size());
    const int pages = static_cast<int>(pagination.pages.size());

    QPainter painter;
    if (!painter.begin(&writer)) {
      error = "无法生成 PDF";
      return {};
    }
    QFont footer(ReportFontFamily());
    footer.setPointSizeF(9);
    for (int i = 0; i < pages; ++i) {
      if (i > 0 && !writer.newPage()) {
        error = "无法生成 PDF";
        return {};
      }
      painter.save();
      painter.translate(body.topLeft());
      document.PaintPage(painter, &writer, pagination, i);
      painter.restore();

      painter.setFont(footer);
      painter.setPen(Qt::black);
      const qreal baseline = page.height() - ReportPageGeometry::kFooterBaselineMm * dpmm;
      const QRectF box(0, baseline - 6 * dpmm, page.width(), 6 * dpmm);
      painter.drawText(box, Qt::AlignHCenter | Qt::AlignBottom,
                       QStringLiteral("第 %1 页，共 %2 页").arg(i + 1).arg(pages));
    }
    if (!painter.end()) {
      error = "无法生成 PDF";
      return {};
    }
  }
  if (bytes.isEmpty()) {
    error = "无法生成 PDF";
    return bytes;
  }
  UnifyTextMaps(bytes, RadicalAliases(ReportFontFamily(), document.DrawnText() + QStringLiteral("第页，共")));
  return bytes;
}

QByteArray RenderReportOdt(ReportDocument& document, std::string& error) {
  return WriteReportOdt(document, error);
}

bool QtReportWriter::Write(const ReportData& data, const std::string& base_path, unsigned formats,
                           std::string& error) {
  error.clear();
  failure_ = {};
  if ((formats & kReportBoth) == 0) return true;
  // The font choices are process-wide; made here, the two writers below only read them.
  PreferReportFontForChineseText();
  (void)ReportFontFamily();
  // Both files are written side by side from the one list of parts, which neither writer
  // changes; only the PDF is paginated (its glyph cache is the PDF's alone).
  ReportDocument document(data);
  auto one = [&](const char* ext, QByteArray (*render)(ReportDocument&, std::string&), std::string& failure,
                 SaveFailure& saved) {
    const std::string target = base_path + ext;
    if (std::string conflict = ReportTargetConflict(target, base_path, data.exam_path); !conflict.empty()) {
      failure = conflict;
      return;
    }
    std::string why;
    const QByteArray bytes = render(document, why);
    if (bytes.isEmpty()) {
      failure = target + "：" + why;
      return;
    }
    if (!WriteBytes(target, bytes, why, saved)) failure = why;
  };
  // Each file keeps its own outcome while both are written; the first failed one is reported.
  std::string pdf_failure, odt_failure;
  SaveFailure pdf_saved, odt_saved;
  auto pdf = [&] { one(".pdf", RenderReportPdf, pdf_failure, pdf_saved); };
  auto odt = [&] { one(".odt", RenderReportOdt, odt_failure, odt_saved); };
  if (formats == kReportBoth) {
    // The PDF's pagination starts Qt timers, which only a Qt thread may own: it stays on the
    // calling thread and the ODT goes to a thread of Qt's.
    std::exception_ptr odt_error;
    std::unique_ptr<QThread> thread(QThread::create([&] {
      try {
        odt();
      } catch (...) {
        odt_error = std::current_exception();
      }
    }));
    thread->start();
    try {
      pdf();
    } catch (...) {
      thread->wait();
      throw;
    }
    thread->wait();
    if (odt_error) std::rethrow_exception(odt_error);
  } else if (formats & kReportPdf) {
    pdf();
  } else {
    odt();
  }
  for (const std::string* f : {&pdf_failure, &odt_failure})
    if (!f->empty()) error += (error.empty() ? "" : "\n") + *f;
  failure_ = pdf_saved.failed() ? pdf_saved : odt_saved;
  return error.empty();
}

void InstallNativeReportWriter() {
  static QtReportWriter writer;
  InstallReportWriter(&writer);
}

namespace {

QtMessageHandler g_previous_handler = nullptr;

// A batch run without a desktop session has no runtime folder; Qt makes one and says so on
// every start, which is noise among the program's own messages.
void QuietHandler(QtMsgType type, const QMessageLogContext& context, const QString& message) {
  if (type == QtWarningMsg && message.startsWith(QLatin1String("QStandardPaths: XDG_RUNTIME_DIR"))) return;
  if (g_previous_handler != nullptr) g_previous_handler(type, context, message);
  else std::fprintf(stderr, "%s\n", qPrintable(qFormatLogMessage(type, context, message)));
}

}  // namespace

OffscreenReportSupport::OffscreenReportSupport() {
  if (QGuiApplication::instance() == nullptr) {
    g_previous_handler = qInstallMessageHandler(QuietHandler);
    // A batch program never needs a display.
    qputenv("QT_QPA_PLATFORM", "offscreen");
    static int argc = 1;
    static char name[] = "vorn-cli";
    static char* argv[] = {name, nullptr};
    app_ = std::make_unique<QGuiApplication>(argc, argv);
    std::setlocale(LC_NUMERIC, "C");
  }
  InstallNativeReportWriter();
}

OffscreenReportSupport::~OffscreenReportSupport() { InstallReportWriter(nullptr); }

}  // namespace vorn
