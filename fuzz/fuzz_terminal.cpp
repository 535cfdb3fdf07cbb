// The terminal output path: host output in pieces, resizes and pastes, in any order. After each
// step the cursor must be on the screen and the scrollback within its bound.
#include "fuzz_support.h"
#include "terminal/output_batcher.h"
#include "terminal/vterm_terminal_model.h"

#include <QCoreApplication>

#include <fuzzer/FuzzedDataProvider.h>

// The batcher's flush timer wants an application object.
extern "C" int LLVMFuzzerInitialize(int* argc, char*** argv)
{
    static QCoreApplication app(*argc, *argv);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    FuzzedDataProvider input(data, size);
    constexpr int kScrollback = 50;
    qm::VtermTerminalModel terminal(QString(), input.ConsumeIntegralInRange(1, 40), input.ConsumeIntegralInRange(1, 12),
                               kScrollback);
    qm::TerminalOutputBatcher batcher(terminal);
    std::size_t answered = 0;
    terminal.onOutput = [&](QByteArrayView bytes) { answered += static_cast<std::size_t>(bytes.size()); };
    while (input.remaining_bytes() > 0) {
        switch (input.ConsumeIntegralInRange(0, 9)) {
        case 0:
            terminal.resize(input.ConsumeIntegralInRange(-1, 300), input.ConsumeIntegralInRange(-1, 100));
            break;
        case 1:
            terminal.paste(QString::fromStdString(input.ConsumeRandomLengthString(64)));
            break;
        case 2:
            batcher.flush();
            for (int i = 0; i < terminal.lineCount(); ++i) {
                (void)terminal.lineText(i);
            }
            break;
        default: {
            const std::string bytes = input.ConsumeRandomLengthString(512);
            batcher.add(QByteArrayView(bytes.data(), static_cast<qsizetype>(bytes.size())));
            if (input.ConsumeBool()) {
                batcher.flush();
            }
            break;
        }
        }
        if (terminal.cursorRow() < 0 || terminal.cursorRow() >= terminal.rows() || terminal.cursorColumn() < 0
            || terminal.cursorColumn() >= terminal.columns()) {
            qm::fuzz::broken("cursor off the screen");
        }
        if (terminal.scrollbackCount() > kScrollback) {
            qm::fuzz::broken("scrollback beyond its bound");
        }
    }
    batcher.dispose();
    (void)terminal.allText();
    (void)answered;
    return 0;
}
