// What a call into the dataset layer reported: for checks that an operation
// failed with the right message, or did not fail at all. For tests that link
// the dataset layer (aforizm_dataset).
#pragma once

#include "data/dataset/DataError.h"

#include <QString>

#include <functional>

namespace testsupport {

// The message of the DataError that f throws, or "<no error>".
inline QString errorOf(const std::function<void()>& f)
{
    try {
        f();
    } catch (const data::DataError& e) {
        return e.message();
    }
    return QStringLiteral("<no error>");
}

} // namespace testsupport
