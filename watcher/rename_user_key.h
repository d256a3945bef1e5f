#pragma once
// Moves the current user's settings key of a renamed printer to its new
// name, under HKEY_CURRENT_USER\<product key>.
namespace qv {

class Registry;

// True when the key was moved (or, for a rename that only changes letter
// case as the registry sees it, left as it is: both names denote the same
// key); false when a step failed. An empty or absent name is refused
// before anything is opened.
bool RenamePrinterUserKey(Registry& registry, const char16_t* oldName, const char16_t* newName);

}  // namespace qv
