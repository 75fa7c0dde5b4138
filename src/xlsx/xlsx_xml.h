#pragma once
// An expat parser hardened for parts of untrusted workbooks, fed from a zip entry in pieces.
// It refuses a document type declaration (so no entity can be declared, expanded or fetched),
// caps nesting and caps the memory expat may take (a single tag or attribute of gigabytes
// ends the parse instead of growing a buffer). Element and attribute names reach the
// handlers without their namespace prefix ("x:c" -> "c").

#include <cstdint>
#include <string>
#include <string_view>

#include "common/workbook_io.h"
#include "xlsx/xlsx_zip.h"

namespace vorn {

class XmlPartParser {
 public:
  explicit XmlPartParser(const XlsxLimits& limits) : limits_(limits) {}
  virtual ~XmlPartParser() = default;
  XmlPartParser(const XmlPartParser&) = delete;
  XmlPartParser& operator=(const XmlPartParser&) = delete;

  // Parses the whole part (`cap`: its inflated bytes at most; 0 for the part cap). The status
  // is the first failure of the zip entry, of the XML or of a handler (Stop).
  WorkbookStatus Parse(ZipArchive& archive, std::string_view part, std::uint64_t cap = 0);

  // An attribute by local name ("id" also finds "r:id"); null when absent.
  static const char* Attribute(const char** attrs, std::string_view local);
  static const char* LocalName(const char* name);

 protected:
  // `attrs` alternates names and values and ends with null, as expat gives them.
  virtual void OnStart(const char* local, const char** attrs) = 0;
  virtual void OnEnd(const char* local) = 0;
  // Character data of any element, possibly in several pieces.
  virtual void OnText(const char* text, int length) {}

  // Ends the parse with this status; later events are not delivered.
  void Stop(WorkbookError error, std::string detail);
  bool Stopped() const { return stopped_; }
  std::uint32_t Depth() const { return depth_; }
  // The line of the part being parsed, for messages (1-based; 0 outside a parse).
  unsigned long Line() const;
  const std::string& Part() const { return part_; }
  const XlsxLimits& Limits() const { return limits_; }

 private:
  static void StartThunk(void* self, const char* name, const char** attrs);
  static void EndThunk(void* self, const char* name);
  static void TextThunk(void* self, const char* text, int length);
  static void DoctypeThunk(void* self, const char*, const char*, const char*, int);
  static void EntityThunk(void* self, const char*, int, const char*, int, const char*, const char*,
                          const char*, const char*);

  const XlsxLimits& limits_;
  void* parser_ = nullptr;
  std::string part_;
  WorkbookStatus status_;
  std::uint32_t depth_ = 0;
  bool stopped_ = false;
};

// Text as the workbook stores it (an XML string with "_xHHHH_" standing for characters XML
// cannot carry, "_x005F_" for a literal underscore before such a pattern), appended as UTF-8.
void AppendWorkbookText(std::string& out, std::string_view stored);

}  // namespace vorn
