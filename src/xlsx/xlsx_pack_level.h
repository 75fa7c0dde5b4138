#pragma once
// The deflate level of the zip entries libxlsxwriter packs. The library offers no setting
// for it and deflates every part at zlib's default level, which for a large result sheet is
// about half of the whole save; Vorn packs its own workbooks at level 1 instead (the file
// comes out about a third larger and any reader inflates it alike).
//
// The level is set where the library opens each entry: Vorn defines minizip's
// zipOpenNewFileInZip4_64, which the library calls through the dynamic linker, and hands
// the call on to minizip's own with the level of the innermost PackLevelScope alive on the
// calling thread. Outside a scope, or for an entry not deflated by zlib, the call goes on
// unchanged. If the library ever packs through a minizip of its own (a static build), the
// hook is never called and entries keep the default level: slower, never wrong.

namespace vorn {

class PackLevelScope {
 public:
  explicit PackLevelScope(int level);
  ~PackLevelScope();
  PackLevelScope(const PackLevelScope&) = delete;
  PackLevelScope& operator=(const PackLevelScope&) = delete;

 private:
  int previous_;
};

// The level Vorn's .xlsx sink packs at.
inline constexpr int kXlsxPackLevel = 1;

// Entries opened through the hook on this thread with a level changed by a scope (for tests
// and the benchmark: 0 says the hook is not in the call path).
unsigned long PackLevelChanges();

}  // namespace vorn
