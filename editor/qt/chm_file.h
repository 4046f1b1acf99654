// Read access to a compiled help file: the pages, pictures and style sheets stored in it, by
// their paths inside the file ("/page.htm"). A thin owner of the chmlib handle.
#pragma once

#include <QByteArray>
#include <QString>
#include <memory>
#include <optional>

struct chmFile;

namespace velmora {

class ChmFile {
 public:
  // Null when path is not a compiled help file that can be read.
  static std::unique_ptr<ChmFile> Open(const QString& path);
  ~ChmFile();
  ChmFile(const ChmFile&) = delete;
  ChmFile& operator=(const ChmFile&) = delete;

  // The object stored under path, which starts with '/'; nothing when there is none or it
  // cannot be read whole.
  std::optional<QByteArray> Read(const QString& path) const;
  bool Contains(const QString& path) const;
  // The title the help project gave the file, empty when it gave none.
  QString Title() const;

 private:
  explicit ChmFile(chmFile* handle) : handle_(handle) {}

  chmFile* handle_;
};

}  // namespace velmora
