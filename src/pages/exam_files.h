#pragma once
// 加载考试 and 保存考试 of a document, as every page and the window ask for them: one object
// of the document implements them (today the form that holds the exam's settings) and tells
// the framework, so that no page calls another to load or save the exam.

#include <string>

namespace vorn {

class ExamFiles {
 public:
  virtual ~ExamFiles() = default;
  // The open chooser, then LoadExamFrom.
  virtual bool LoadExam() = 0;
  // Loads the exam workbook at `path` (no chooser). False, with the message shown, when it
  // cannot be read; nothing is changed then.
  virtual bool LoadExamFrom(const std::string& path) = 0;
  // The save with its questions and chooser. False when the user stopped it or the write
  // failed (the failure was shown).
  virtual bool SaveExam() = 0;
  // Whether the definition or settings changed since the last load or save.
  virtual bool ExamModified() const = 0;
};

}  // namespace vorn
