#pragma once

#include "core/contracts/sftp_browser.h"
#include "support/wait_task.h"

#include <gtest/gtest.h>

namespace qm::test {

// Runs the task and gives the SftpFailure it raised; a test failure when it raised none.
template <typename T>
SftpFailure sftpFailureOf(QCoro::Task<T> task)
{
    try {
        waitForTask(std::move(task));
    } catch (const SftpFailure& failure) {
        return failure;
    }
    ADD_FAILURE() << "no SftpFailure";
    return SftpFailure(SftpFailureKind::other, {});
}

} // namespace qm::test
