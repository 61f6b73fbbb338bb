#pragma once

#include <QByteArray>
#include <QString>
#include <functional>

// The hand-off of a fiscal sale to the outside fiscal printer program. The two programs talk
// through two files whose paths come from the settings row (COMMAND and ANSWER): we write the
// sale into the command file, the printer program takes it away and writes an answer file
// whose characters 14 and 15 are its result code ("00" when the receipt was printed).
namespace velmora::fiscal {

// Pauses the calling thread; what DPrint does between two checks unless told otherwise.
void sleepThread(int milliseconds);

struct Options {
    int intervalMs = 500; // pause between two checks for the answer file
    int checks = 40;      // checks before giving up with "off"
    // Called for every pause with intervalMs. The desktop passes one that keeps its windows
    // painted; tests pass a short interval, or write the answer from here. Empty: sleepThread.
    std::function<void(int milliseconds)> wait = sleepThread;
};

struct Result {
    bool ok = false; // the printer answered "00"
    // "oldfile": a command file was still waiting, nothing was done; "off": no answer came;
    // otherwise characters 14 and 15 of the answer (fewer when the answer is shorter).
    QString status;
};

// The command file for one sale: two ASCII lines, each ending with CR LF, no byte-order mark.
// The amount is written as numbers::correctnum writes it ("12.50" whatever the locale).
QByteArray commandText(double amount);

// Hands one sale to the fiscal printer and waits for its answer:
//  - a file already at `commandPath` means the printer program has not taken the previous
//    sale: "oldfile", nothing touched;
//  - otherwise the answer file is deleted and the command file written (a failure of either is
//    ignored), then the answer file is checked for, at once and after each pause, at most
//    `options.checks` times; without it the result is "off";
//  - the answer is decoded by its byte-order mark (UTF-8, UTF-16LE/BE), else as UTF-8 when
//    valid, else as Latin-1; its lines are joined with CR LF and characters 14-15 are the
//    status. ok is true exactly for "00".
// The answer file stays where it is; the command file is never deleted here. Throws
// velmora::Error naming the file when the answer file is there but cannot be read.
Result DPrint(double amount, const QString& commandPath, const QString& answerPath,
              const Options& options = {});

} // namespace velmora::fiscal
