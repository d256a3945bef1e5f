// Placeholder until the community-name channel lands.
#include "status/my_service.h"

namespace qv {

bool CMyService::HandleUserControl(uint32_t code) {
  AcceptCommunityCode(code);
  return true;
}
void CMyService::AcceptCommunityCode(uint32_t) {}
void CMyService::StoreCommunityName() {}
void CMyService::ReadCommunityName(char (&name)[32]) { name[0] = 0; }

}  // namespace qv
