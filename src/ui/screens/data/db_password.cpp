#include "ui/screens/data/db_password.h"

#include <sodium.h>

namespace qm {

QString generateDbPassword()
{
    static_assert(sizeof(kDbPasswordAlphabet) - 1 == 63);
    if (sodium_init() < 0) {
        return QString();
    }
    QString password;
    password.reserve(kDbPasswordLength);
    for (int i = 0; i < kDbPasswordLength; ++i) {
        // Uniform over the 63 characters: the source rejects the draws that would bias it.
        password.append(QLatin1Char(kDbPasswordAlphabet[randombytes_uniform(sizeof(kDbPasswordAlphabet) - 1)]));
    }
    return password;
}

} // namespace qm
