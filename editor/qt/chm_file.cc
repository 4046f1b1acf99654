/*
 * Looks up objects in a compiled help file through chmlib and copies them out whole. Open hands
 * the library's handle to an object whose destructor closes it, so lookups run on an open handle.
 * Title builds on Read: it fetches /#SYSTEM and walks its entries until the title turns up.
 */
#include "qt/chm_file.h"

#include <chm_lib.h>

#include <QFile>

namespace velmora {
namespace {

// The #SYSTEM object: a 4-byte version, then entries of a 2-byte code, a 2-byte length and the
// data, little-endian. Code 3 is the title, zero-terminated.
constexpr int kSystemHeaderSize = 4;
constexpr int kSystemEntryHeaderSize = 4;
constexpr unsigned kTitleCode = 3;

// The casts keep bytes of 0x80 and up from sign-extending: 0x34 0x12 gives 0x1234. The caller must
// ensure that at + 1 lies inside the array.
unsigned ReadUint16(const QByteArray& bytes, qsizetype at) {
  return static_cast<unsigned char>(bytes[at]) | static_cast<unsigned char>(bytes[at + 1]) << 8;
}

}  // namespace

std::unique_ptr<ChmFile> ChmFile::Open(const QString& path) {
  chmFile* handle = chm_open(QFile::encodeName(path).constData());
  if (handle == nullptr) return nullptr;
  return std::unique_ptr<ChmFile>(new ChmFile(handle));
}

ChmFile::~ChmFile() { chm_close(handle_); }

bool ChmFile::Contains(const QString& path) const {
  chmUnitInfo unit;
  return chm_resolve_object(handle_, path.toUtf8().constData(), &unit) == CHM_RESOLVE_SUCCESS;
}

std::optional<QByteArray> ChmFile::Read(const QString& path) const {
  chmUnitInfo unit;
  if (chm_resolve_object(handle_, path.toUtf8().constData(), &unit) != CHM_RESOLVE_SUCCESS) {
    return std::nullopt;
  }
  // Help objects are pages and small pictures; anything claiming more is a damaged file.
  constexpr LONGUINT64 kLargestObject = 64 * 1024 * 1024;
  if (unit.length > kLargestObject) return std::nullopt;
  // Can start unfilled because it is returned only once chmlib has delivered every byte.
  QByteArray bytes(static_cast<qsizetype>(unit.length), Qt::Uninitialized);
  const LONGINT64 got = chm_retrieve_object(
      handle_, &unit, reinterpret_cast<unsigned char*>(bytes.data()), 0,
      static_cast<LONGINT64>(unit.length));
  if (got != static_cast<LONGINT64>(unit.length)) return std::nullopt;
  return bytes;
}

QString ChmFile::Title() const {
  const std::optional<QByteArray> system = Read(QStringLiteral("/#SYSTEM"));
  if (!system) return {};
  qsizetype at = kSystemHeaderSize;
  while (at + kSystemEntryHeaderSize <= system->size()) {
    const unsigned code = ReadUint16(*system, at);
    const qsizetype length = ReadUint16(*system, at + 2);
    // Each pass advances by at least these 4 bytes, so an entry of length 0 cannot stall the loop.
    at += kSystemEntryHeaderSize;
    // An entry running past the end stops the search, and the title stays empty.
    if (at + length > system->size()) break;
    if (code == kTitleCode) {
      QByteArray title = system->mid(at, length);
      const qsizetype end = title.indexOf('\0');
      if (end >= 0) title.truncate(end);
      return QString::fromLatin1(title);
    }
    at += length;
  }
  return {};
}

}  // namespace velmora
