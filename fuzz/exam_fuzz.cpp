// libFuzzer target for the whole exam path: the bytes as a workbook of any format (every sheet
// streamed through the common interface), then as an exam file loaded by the setup page into
// the session, validated, checked for impossible answers, graded with the statistics and both
// item analyses, and exported (result workbook, __Tmp and the scripts) into a scratch folder.
// The load takes a path, so each input is written to a file first. What the pages promise is
// checked on the way: a graded run covers every student, the statistics list is whole or
// empty, and an exported result workbook opens again.

#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

#include "common/workbook_io.h"
#include "exam/answer_table.h"
#include "exam/workbook_file.h"
#include "grading/answer_checks.h"
#include "pages/commands.h"
#include "pages/export.h"
#include "pages/page_framework.h"
#include "pages/page_numbers.h"
#include "pages/paper_setup_page.h"
#include "pages/ui_services.h"
#include "pages/workspace.h"
#include "xls/xls_workbook.h"

namespace {

void Check(bool ok) {
  if (!ok) std::abort();
}

// Nobody answers: every question takes its default button, the save chooser the scratch
// result path, the open chooser and the row-count dialog cancel.
class SilentUi : public vorn::UiServices {
 public:
  std::string result_path;
  vorn::MsgResult ShowMessage(const vorn::MessageRequest& request) override { return request.default_button; }
  std::optional<std::string> ChooseFile(const vorn::FileDialogRequest& request) override {
    if (!request.save) return std::nullopt;
    return result_path;
  }
  std::optional<int> AskRowCount() override { return std::nullopt; }
  bool ConfirmAnswerImport(const std::string&, const vorn::AnswerImportSummary&) override { return true; }
  void Beep() override {}
  void SetWaitCursor(bool) override {}
  void SetWindowTitle(const std::string&) override {}
  void PageActivated(int) override {}
  void SetClipboardText(const std::string& text) override { clipboard_ = text; }
  std::string ClipboardText() override { return clipboard_; }

 private:
  std::string clipboard_;
};

class CountingVisitor : public vorn::SheetVisitor {
 public:
  // A number may be anything a NUMBER record holds, NaN and infinities included: the exam load
  // reads them as the texts "nan" and "inf", which validation and the answer checks refuse.
  bool OnNumber(std::uint32_t, std::uint32_t, double, vorn::CellKind) override { return ++cells_ < 2'000'000; }
  bool OnText(std::uint32_t, std::uint32_t, std::string_view, vorn::CellKind) override {
    return ++cells_ < 2'000'000;
  }

 private:
  std::size_t cells_ = 0;
};

std::string g_folder;

bool WriteInput(const std::string& path, const std::uint8_t* data, std::size_t size) {
  std::FILE* f = std::fopen(path.c_str(), "wb");
  if (!f) return false;
  const bool ok = std::fwrite(data, 1, size, f) == size;
  return std::fclose(f) == 0 && ok;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  char name[] = "/tmp/vorn-exam-fuzz-XXXXXX";
  if (!::mkdtemp(name)) std::abort();
  g_folder = name;
  // __Tmp and the scripts of the export go here too.
  ::setenv("VORN_WORK_DIR", g_folder.c_str(), 1);
  ::unsetenv("VORN_SCRIPT_HOST");
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const std::string_view bytes(reinterpret_cast<const char*>(data), size);

  vorn::WorkbookStatus status;
  if (auto source = vorn::OpenWorkbookBytes(bytes, "exam.xls", status)) {
    for (std::size_t s = 0; s < source->SheetCount() && s < 64; ++s) {
      CountingVisitor visitor;
      (void)source->SheetName(s);
      (void)source->ReadSheet(s, visitor);
    }
  }

  const std::string exam = g_folder + "/exam.xls";
  if (!WriteInput(exam, data, size)) std::abort();
  SilentUi ui;
  ui.result_path = g_folder + "/result.xls";
  ::unlink(ui.result_path.c_str());
  vorn::PageFramework fw(ui);
  vorn::CreateAllPages(fw);
  auto* setup = fw.FindPageAs<vorn::PaperSetupPage>(vorn::kPageSetup);
  Check(setup != nullptr);
  if (!setup->LoadExamWorkbook(exam)) return 0;

  vorn::ItemTypeMap types;
  vorn::ItemInfoMap info;
  std::string message, caption;
  (void)setup->Definition().ValidatePaper(types, info, message, caption);
  const vorn::GridTable& answers = fw.Session().Answers();
  const vorn::ImpossibleAnswers impossible = vorn::FindImpossibleAnswers(answers);
  Check(impossible.first.size() <= 10 && impossible.first.size() <= impossible.count);

  fw.ActivatePage(vorn::kPageGrading);
  if (!fw.ExecuteCommand(vorn::Command::Grade)) return 0;
  const vorn::GradingRun* run = fw.Session().LatestRun();
  if (!run) return 0;
  const int students = vorn::StudentCount(answers);
  Check(run->marking.students.size() == static_cast<std::size_t>(students));
  Check(run->statistics.empty() || run->statistics.size() == 18);

  const std::string written = vorn::ExportResults(fw);
  if (!written.empty()) {
    vorn::XlsWorkbook book;
    Check(book.OpenFile(written));
    Check(book.SheetCount() == 3);
  }
  return 0;
}
