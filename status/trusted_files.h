#pragma once
// Whether a file or folder beside the service may be trusted with the
// service's rights: the reader modules are loaded from the program's folder
// and the clean-up batch file is started from there, so anyone who may
// write either could run code as the service.
#include <string>

#include "platform/security.h"

namespace qv {

// The first principal other than the system, the administrators, the
// installer and serviceAccount (the account the service runs as, which has
// its rights already) that may change the object: its owner, or the
// trustee of an allowing entry (not inherit-only) that grants writing,
// adding, deleting or changing the object's security. "S-1-1-0" (everyone)
// for an object without an access list; empty when there is none.
std::u16string UntrustedWriter(const ObjectSecurity& security,
                               const std::u16string& serviceAccount);

// Why the file or folder at path must not be used ("<path> may be written
// by <SID>", or "<path> cannot be checked (error N)"); empty when it may, or
// when nothing is there (a missing file is no refusal: its load or start
// fails on its own). A folder is given with or without its final backslash.
std::u16string WhyNotTrusted(Security& security, std::u16string path);

}  // namespace qv
