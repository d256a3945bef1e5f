// The community-name channel on the service object; the assembly, store
// and read themselves are in community_channel.cpp.
#include "channels/community_name.h"
#include "status/my_service.h"

namespace qv {

bool CMyService::HandleUserControl(uint32_t code) {
  AcceptCommunityCode(code);
  // Every user-defined code counts as handled: the sender is never told of
  // a failure, and no unsupported-request event is written.
  return true;
}

void CMyService::AcceptCommunityCode(uint32_t code) {
  if (AssembleCommunityCode(m_communityBuffer, m_communityNibbles, code)) StoreCommunityName();
}

void CMyService::StoreCommunityName() {
  (void)WriteCommunityName(*m_platform.registry, m_communityBuffer);  // failures are silent
}

void CMyService::ReadCommunityName(char (&name)[32]) {
  LoadCommunityName(*m_platform.registry, name);
}

}  // namespace qv
