// The two address services a host may call at any time: they depend on no driver state.
#include "core/address_element_table.h"
#include "quintrel/quintrel.h"

int Check_yyy(union IA&, int&, int&, char*) { return 0; }

int zCompare_yyy(union IA& first, union IA& second, int&) {
  const auto& a = first.address;
  const auto& b = second.address;
  if (a.device != b.device || a.fileType != b.fileType) return 0;
  if (a.fileNumber != b.fileNumber || a.element != b.element) return 0;
  if (quintrel::ElementPosition(a.fileType, a.subElement) == 0) return 0;
  return quintrel::ElementPosition(a.fileType, b.subElement);
}
