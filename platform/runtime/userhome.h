// The user's own folders that the program derives when no variable names them.
#pragma once
#include <string>

namespace orvix {

// $HOME when it is an absolute path, else the home folder that the password database names
// for the user, when that is a folder; "" when there is none. Never a shared place in its
// stead: what would go into the home then has no place.
std::string UserHome();

// An absolute path from the variable `name`, else UserHome() + `belowHome`; "" when neither.
std::string UserFolder(const char* name, const std::string& belowHome);

// What is said where a per-user place has no folder for want of a home.
extern const char* const kNoHomeText;

} // namespace orvix
