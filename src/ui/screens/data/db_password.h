#pragma once

#include <QString>

namespace qm {

// The 63 characters a generated account password is drawn from: no I, O, l, 0 or 1.
inline constexpr char kDbPasswordAlphabet[] = "ABCDEFGHJKLMNPQRSTUVWXYZabcdefghijkmnopqrstuvwxyz23456789!#%+-_";
inline constexpr int kDbPasswordLength = 24;

// 24 characters, each drawn independently and uniformly from the alphabet by the system's
// secure random source.
QString generateDbPassword();

} // namespace qm
