// vorn [/DEBUG|-debug] [EXAM.xls]: the desktop program.

#include <QApplication>
#include <malloc.h>

#include <clocale>
#include <string>
#include <vector>

#include "common/file_errors.h"
#include "pages/application.h"
#include "render/report_card_writer_qt.h"
#include "render/report_writer_qt.h"
#include "ui/desktop_app.h"
#include "ui/fonts.h"
#include "ui/translations.h"

int main(int argc, char** argv) {
  // Loading and marking a large exam allocate on every core at once; heaps that grow in 64 MB
  // steps spare the threads queueing on each small growth of the address space, as in vorn-cli.
  mallopt(M_TOP_PAD, 64 << 20);
  // A save beyond the file size limit then fails with its cause instead of ending the program.
  vorn::IgnoreFileSizeSignal();
  QApplication app(argc, argv);
  vorn::SetApplicationIdentity();
  QApplication::setApplicationVersion(QString::fromUtf8(vorn::kAppVersion));
  // Numbers are read and written the same way whatever the user's locale says.
  std::setlocale(LC_NUMERIC, "C");
  vorn::InstallApplicationFont();
  vorn::InstallNativeReportWriter();  // PDF/ODT report at every export
  vorn::InstallNativeReportCardWriter();  // 导出学生成绩单
  vorn::InstallQtChineseTranslations(app);

  std::vector<std::string> args;
  const QStringList list = QApplication::arguments();
  for (int i = 1; i < list.size(); ++i) args.push_back(list[i].toStdString());

  vorn::DesktopApp desktop(vorn::ParseCommandLine(args));
  desktop.Start();
  return app.exec();
}
