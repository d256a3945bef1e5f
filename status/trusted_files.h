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

// Who, other than the system, the administrators, the installer and
// serviceAccount, may take a folder's contents away (rename or delete what
// it holds, and so put something else in its place), and by which right:
// the folder's owner (who may grant itself any right), or the trustee of
// an allowing entry on the folder itself that grants deleting a child,
// deleting the folder (which moves what it holds with it), changing the
// list or the owner, or full control. Entries that are inherit-only, and
// the creator placeholders, count as for UntrustedWriter.
struct UntrustedGrant {
  std::u16string who;    // a SID in string form; empty: no one
  std::u16string right;  // "owner", "delete child", "delete", ...
};
UntrustedGrant UntrustedRenamer(const ObjectSecurity& folder, const std::u16string& serviceAccount);

// Who, other than the trusted ones above, an entry that a folder inherited
// from its parent lets delete (and so rename) the folder, by right
// ("delete" or "full control"): what the parent grants on every folder
// made in it. Empty when no one.
UntrustedGrant InheritedDeleter(const ObjectSecurity& folder, const std::u16string& serviceAccount);

// Whether the service's own program and its folder are safe from others:
// the program file and its folder as WhyNotTrusted weighs them, and the
// folder's parent as UntrustedRenamer does ("<parent> lets <SID> take the
// program's folder away (<right>)"). Empty when they are safe.
std::u16string WhyProgramNotSafe(Security& security, const std::u16string& programPath);

// Why the file or folder at path must not be used ("<path> may be written
// by <SID>", or "<path> cannot be checked (error N)"); empty when it may, or
// when nothing is there (a missing file is no refusal: its load or start
// fails on its own). A folder is given with or without its final backslash.
std::u16string WhyNotTrusted(Security& security, std::u16string path);

}  // namespace qv
