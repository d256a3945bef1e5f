#pragma once
// The registry over advapi32 and shlwapi. Status codes come straight from
// the platform calls.
#include "platform/registry.h"

namespace qv {

class Win32Registry : public Registry {
 public:
  Status OpenKey(RegKey parent, const char16_t* subKey, uint32_t access, RegKey* result) override;
  Status CreateKey(RegKey parent, const char16_t* subKey, uint32_t access,
                   const SecurityAttributes* security, RegKey* result,
                   uint32_t* disposition) override;
  Status OpenKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                         RegKey* result) override;
  Status CreateKeyNoFollow(RegKey parent, const char16_t* subKey, uint32_t access,
                           const SecurityAttributes* security, RegKey* result,
                           uint32_t* disposition) override;
  Status CreateLink(RegKey parent, const char16_t* subKey, const char16_t* targetPath) override;
  Status EnumKey(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars) override;
  Status DeleteOpenedKey(RegKey key) override;
  Status CloseKey(RegKey key) override;
  Status QueryValue(RegKey key, const char16_t* name, uint32_t* type, void* data,
                    uint32_t* size) override;
  Status SetValue(RegKey key, const char16_t* name, uint32_t type, const void* data,
                  uint32_t size) override;
  Status EnumValue(RegKey key, uint32_t index, char16_t* name, uint32_t* nameChars, uint32_t* type,
                   void* data, uint32_t* dataSize) override;
  Status DeleteValue(RegKey key, const char16_t* name) override;
  Status DeleteValueCounted(RegKey key, std::u16string_view name) override;
  Status GetKeyAccess(RegKey key, KeyAccess* result) override;
  Status DeleteKey(RegKey parent, const char16_t* subKey) override;
  Status CopyTree(RegKey parent, const char16_t* subKey, RegKey dest) override;
  Status DeleteTree(RegKey key, const char16_t* subKey) override;
  Status DeleteEmptyKey(RegKey parent, const char16_t* subKey) override;
  Status FlushKey(RegKey key) override;
  Status SetKeySecurity(RegKey key, uint32_t information, const void* descriptor) override;
  Status CreateChangeEvent(RegChangeEvent* result) override;
  Status NotifyChange(RegKey key, bool watchSubtree, uint32_t filter,
                      RegChangeEvent event) override;
  uint32_t WaitForChangeEvent(RegChangeEvent event, uint32_t milliseconds) override;
  Status CloseChangeEvent(RegChangeEvent event) override;
};

}  // namespace qv
