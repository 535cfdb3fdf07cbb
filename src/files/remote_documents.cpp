#include "files/remote_documents.h"

#include "files/save_temporaries.h"

#include <QRandomGenerator>
#include <QRegularExpression>
#include <QTimer>
#include <QStringDecoder>

#include <coroutine>
#include <deque>
#include <map>

namespace qm {

RemoteDocuments::RemoteDocuments(std::shared_ptr<SftpBrowser> browser, qint64 maxBytes, OwnerIds ownerIds,
                                 DetectLanguage detect, QString host, std::shared_ptr<SaveTemporaries> temporaries)
    : browser_(std::move(browser)), maxBytes_(maxBytes), ownerIds_(std::move(ownerIds)), detect_(std::move(detect)),
      host_(std::move(host)), temporaries_(std::move(temporaries))
{
}

QString RemoteDocuments::plainText(const QString&, const QString&)
{
    return QStringLiteral("plaintext");
}

bool RemoteDocuments::looksBinary(const QByteArray& bytes)
{
    return bytes.left(kBinaryProbe).contains('\0');
}

LineEnding RemoteDocuments::detectLineEnding(const QString& text)
{
    int crlf = 0;
    int cr = 0;
    int lf = 0;
    for (qsizetype i = 0; i < text.size(); ++i) {
        if (text[i] == QLatin1Char('\r')) {
            if (i + 1 < text.size() && text[i + 1] == QLatin1Char('\n')) {
                ++crlf;
                ++i;
            } else {
                ++cr;
            }
        } else if (text[i] == QLatin1Char('\n')) {
            ++lf;
        }
    }
    if (crlf > lf && crlf >= cr) {
        return LineEnding::crlf;
    }
    if (cr > lf && cr > crlf) {
        return LineEnding::cr;
    }
    return LineEnding::lf;
}

QString RemoteDocuments::normalizeLineEndings(const QString& text)
{
    QString out = text;
    out.replace(QStringLiteral("\r\n"), QStringLiteral("\n"));
    out.replace(QLatin1Char('\r'), QLatin1Char('\n'));
    return out;
}

QString RemoteDocuments::applyLineEnding(const QString& text, LineEnding ending)
{
    QString out = text;
    if (ending == LineEnding::crlf) {
        out.replace(QLatin1Char('\n'), QStringLiteral("\r\n"));
    } else if (ending == LineEnding::cr) {
        out.replace(QLatin1Char('\n'), QLatin1Char('\r'));
    }
    return out;
}

IndentStyle RemoteDocuments::detectIndent(const QString& text)
{
    int tabs = 0;
    int fours = 0;
    int twos = 0;
    for (const QStringView line : QStringView(text).split(QLatin1Char('\n'))) {
        if (line.trimmed().isEmpty()) {
            continue;
        }
        if (line.startsWith(QLatin1Char('\t'))) {
            ++tabs;
            continue;
        }
        qsizetype spaces = 0;
        while (spaces < line.size() && line[spaces] == QLatin1Char(' ')) {
            ++spaces;
        }
        if (spaces == 0) {
            continue;
        }
        if (spaces % 4 == 0) {
            ++fours;
        } else if (spaces % 2 == 0) {
            ++twos;
        }
    }
    if (tabs > fours + twos) {
        return IndentStyle{true, 4};
    }
    if (twos > fours) {
        return IndentStyle{false, 2};
    }
    return IndentStyle{false, 4};
}

RemoteDocument RemoteDocuments::draftDocument(const QString& path, const DetectLanguage& detect)
{
    RemoteDocument d;
    d.path = path;
    d.language = detect(path, QString());
    d.indent = IndentStyle{false, 2};
    return d;
}

RemoteDocument RemoteDocuments::unreadable(const QString& path, const SftpEntry& entry, const QString& language,
                                           ReadOnlyReason reason, std::optional<QByteArray> raw) const
{
    RemoteDocument d;
    d.path = path;
    d.language = language;
    d.stamp = RemoteStamp::of(entry);
    d.mode = entry.mode;
    d.readOnlyReason = reason;
    d.rawBytes = std::move(raw);
    return d;
}

QCoro::Task<bool> RemoteDocuments::writable(SftpEntry entry)
{
    const auto ids = co_await ownerIds_();
    if (!ids || !entry.mode) {
        co_return true;
    }
    const std::optional<quint32> uid = ids->first;
    const std::optional<quint32> gid = ids->second;
    if (!uid || *uid == 0) {
        co_return true;
    }
    const quint32 mode = *entry.mode;
    if (entry.uid == uid) {
        co_return (mode & 0200) != 0;
    }
    if (!gid || entry.gid != gid) {
        co_return (mode & 0002) != 0;
    }
    co_return (mode & 0020) != 0;
}

QCoro::Task<RemoteDocument> RemoteDocuments::open(QString path)
{
    const std::optional<SftpEntry> entry = co_await browser_->stat(path);
    if (!entry) {
        throw SftpFailure(SftpFailureKind::notFound, QStringLiteral("No such file: ") + path, path);
    }
    if (entry->isDirectory) {
        throw SftpFailure(SftpFailureKind::other, QStringLiteral("Is a directory: ") + path, path);
    }
    const QString byPath = detect_(path, QString());
    if (qint64(entry->size.value_or(0)) > maxBytes_) {
        co_return unreadable(path, *entry, byPath, ReadOnlyReason::tooLarge, std::nullopt);
    }
    const QByteArray bytes = co_await browser_->download(path);
    if (bytes.size() > maxBytes_) {
        co_return unreadable(path, *entry, byPath, ReadOnlyReason::tooLarge, std::nullopt);
    }
    if (looksBinary(bytes)) {
        co_return unreadable(path, *entry, byPath, ReadOnlyReason::binary, bytes);
    }
    // Strict: any malformed sequence makes it Latin-1. A leading BOM stays in the text, so that
    // writing it back keeps it.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless | QStringDecoder::Flag::ConvertInitialBom);
    QString decoded = utf8.decode(bytes);
    DocumentEncoding encoding = DocumentEncoding::utf8;
    if (utf8.hasError()) {
        decoded = QString::fromLatin1(bytes);
        encoding = DocumentEncoding::latin1;
    }
    RemoteDocument d;
    d.path = path;
    d.lineEnding = detectLineEnding(decoded);
    d.text = normalizeLineEndings(decoded);
    d.language = detect_(path, d.text.left(kLanguageHead));
    d.encoding = encoding;
    if (encoding == DocumentEncoding::latin1) {
        d.readOnlyReason = ReadOnlyReason::latin1;
    } else {
        const bool canWrite = co_await writable(*entry);
        d.readOnlyReason = canWrite ? ReadOnlyReason::none : ReadOnlyReason::noPermission;
    }
    d.indent = detectIndent(d.text);
    d.stamp = RemoteStamp::of(*entry);
    d.mode = entry->mode;
    co_return d;
}

QCoro::Task<RemoteDocument> RemoteDocuments::reload(RemoteDocument document)
{
    RemoteDocument again = co_await open(document.path);
    co_return again;
}

namespace {

// Saves of one file through one browser take turns, whichever RemoteDocuments runs them: the
// second save's conflict test then sees what the first one wrote.
using LaneKey = std::pair<const SftpBrowser*, QString>;

struct Lane {
    std::deque<std::coroutine_handle<>> waiting;
};

std::map<LaneKey, Lane>& lanes()
{
    static std::map<LaneKey, Lane> all;
    return all;
}

struct LaneTurn {
    LaneKey key;
    bool await_ready()
    {
        return lanes().try_emplace(key).second;
    }
    void await_suspend(std::coroutine_handle<> waiter) { lanes()[key].waiting.push_back(waiter); }
    void await_resume() {}
};

// Held for the length of a save; hands the lane to the next save waiting for it.
class LaneHold {
public:
    explicit LaneHold(LaneKey key) : key_(std::move(key)) {}
    LaneHold(const LaneHold&) = delete;
    LaneHold& operator=(const LaneHold&) = delete;
    ~LaneHold()
    {
        const auto lane = lanes().find(key_);
        if (lane == lanes().end()) {
            return;
        }
        if (lane->second.waiting.empty()) {
            lanes().erase(lane);
            return;
        }
        const std::coroutine_handle<> next = lane->second.waiting.front();
        lane->second.waiting.pop_front();
        // On a later turn of the event loop: this save is still unwinding.
        QTimer::singleShot(0, [next] { next.resume(); });
    }

private:
    LaneKey key_;
};

LaneKey laneOf(const std::shared_ptr<SftpBrowser>& browser, const QString& path)
{
    return {browser.get(), SftpPaths::normalize(path)};
}

// The record of one save's temporary, made before its first byte. A save that ends without
// settling it (also one whose frame goes with the program) leaves it for the next connection.
class TemporaryRecord {
public:
    TemporaryRecord(std::shared_ptr<SaveTemporaries> records, const QString& host, QString path)
        : records_(std::move(records)), path_(std::move(path))
    {
        if (records_) {
            records_->begin(host, path_);
        }
    }
    TemporaryRecord(const TemporaryRecord&) = delete;
    TemporaryRecord& operator=(const TemporaryRecord&) = delete;
    ~TemporaryRecord() { leave(); }

    void settle()
    {
        if (records_) {
            records_->settle(path_);
            records_.reset();
        }
    }
    void leave()
    {
        if (records_) {
            records_->leave(path_);
            records_.reset();
        }
    }

private:
    std::shared_ptr<SaveTemporaries> records_;
    QString path_;
};

} // namespace

QCoro::Task<SaveOutcome> RemoteDocuments::save(RemoteDocument document, QString text, bool force)
{
    SaveOutcome outcome;
    if (document.readOnlyReason != ReadOnlyReason::none) {
        outcome.status = SaveStatus::readOnly;
        co_return outcome;
    }
    const LaneKey key = laneOf(browser_, document.path);
    LaneTurn turn{key};
    co_await turn;
    const LaneHold hold(key);
    const std::optional<SftpEntry> entry = co_await browser_->stat(document.path);
    if (!force && entry && !document.stamp.matches(*entry)) {
        outcome.status = SaveStatus::conflict;
        outcome.serverEntry = entry;
        co_return outcome;
    }
    const QString target = document.path;
    Unchanged unchanged;
    if (!force) {
        // A file that has disappeared is simply written again.
        unchanged = [stamp = document.stamp](const std::optional<SftpEntry>& now) { return !now || stamp.matches(*now); };
    }
    SaveOutcome written = co_await write(target, std::move(document), std::move(text), std::move(unchanged));
    co_return written;
}

QCoro::Task<SaveOutcome> RemoteDocuments::saveAs(RemoteDocument document, QString newPath, QString text, bool overwrite)
{
    SaveOutcome outcome;
    if (document.readOnlyReason == ReadOnlyReason::binary || document.readOnlyReason == ReadOnlyReason::tooLarge) {
        outcome.status = SaveStatus::readOnly;
        co_return outcome;
    }
    const LaneKey key = laneOf(browser_, newPath);
    LaneTurn turn{key};
    co_await turn;
    const LaneHold hold(key);
    const std::optional<SftpEntry> entry = co_await browser_->stat(newPath);
    if (entry && !overwrite) {
        outcome.status = SaveStatus::conflict;
        outcome.serverEntry = entry;
        co_return outcome;
    }
    const RemoteDocument copy = document.copyWith(newPath, std::nullopt, detect_(newPath, text.left(kLanguageHead)));
    Unchanged unchanged;
    if (!overwrite) {
        unchanged = [](const std::optional<SftpEntry>& now) { return !now; };
    }
    SaveOutcome written = co_await write(newPath, copy, std::move(text), std::move(unchanged));
    co_return written;
}

QCoro::Task<SaveOutcome> RemoteDocuments::write(QString target, RemoteDocument document, QString text, Unchanged unchanged)
{
    const QByteArray bytes = applyLineEnding(text, document.lineEnding).toUtf8();
    // Through a link the file it points to is replaced, and the link stays a link.
    QString real = target;
    const std::optional<SftpEntry> self = co_await browser_->stat(target, false);
    if (self && self->isLink) {
        try {
            real = co_await browser_->realPath(target);
        } catch (const SftpFailure&) {
            // A dangling link: the new file takes its place.
        }
    }
    // Whose the file is: the replacement goes back to them where this user may give it away.
    std::optional<SftpEntry> original = self;
    if (real != target) {
        original = co_await browser_->stat(real);
    }
    SftpNewFile finish;
    finish.mode = document.mode;
    if (original && (original->uid || original->gid)) {
        finish.uid = original->uid;
        finish.gid = original->gid;
    }
    // A name of our own, created exclusively: a file or link planted under it is never written.
    // The text goes in while it is private, and it gets the document's mode and owners after.
    const QString temporary = temporaryFor(real);
    const std::shared_ptr<SftpBrowser> browser = browser_;
    TemporaryRecord record(temporaries_, host_, temporary);
    SaveOutcome outcome;
    bool created = false;
    bool keepTemporary = false;
    std::exception_ptr failed;
    try {
        try {
            co_await browser->writeNew(temporary, bytes, finish);
        } catch (const SftpFailure& refused) {
            // Someone else's file under that name is not ours to remove.
            if (refused.kind() == SftpFailureKind::exists) {
                throw;
            }
            created = true;
            throw;
        } catch (...) {
            created = true;
            throw;
        }
        created = true;
        // A change made on the host while the text was on its way is a conflict too.
        if (unchanged) {
            const std::optional<SftpEntry> now = co_await browser->stat(target);
            if (!unchanged(now)) {
                outcome.status = SaveStatus::conflict;
                outcome.serverEntry = now;
            }
        }
        if (outcome.status != SaveStatus::conflict) {
            // Someone who may write the folder swapped the written file for another entry: the
            // rename would put theirs in the document's place.
            const std::optional<SftpEntry> ours = co_await browser->stat(temporary, false);
            if (!ours || ours->isLink || ours->isDirectory || ours->size.value_or(quint64(bytes.size())) != quint64(bytes.size())) {
                throw SftpFailure(SftpFailureKind::other, QStringLiteral("Replaced while saving: ") + temporary,
                                  temporary);
            }
            std::exception_ptr refused;
            try {
                co_await browser->rename(temporary, real);
            } catch (const std::exception&) {
                refused = std::current_exception();
            }
            if (refused) {
                // A side whose rename refuses an existing target: the target goes first, but
                // only while the new text is still there to take its place.
                const std::optional<SftpEntry> there = co_await browser->stat(real, false);
                const std::optional<SftpEntry> still = co_await browser->stat(temporary, false);
                if (!there || !still || still->isLink) {
                    std::rethrow_exception(refused);
                }
                // From here on the temporary may hold the only copy of the text: off the record
                // before the target goes, and kept unless the host said the target stays.
                record.settle();
                keepTemporary = true;
                try {
                    co_await browser->remove(real);
                } catch (const SftpFailure&) {
                    keepTemporary = false;
                    throw;
                }
                co_await browser->rename(temporary, real);
                keepTemporary = false;
            }
        }
    } catch (...) {
        failed = std::current_exception();
    }
    if (failed || outcome.status == SaveStatus::conflict) {
        if (created && !keepTemporary) {
            try {
                co_await browser->remove(temporary);
                record.settle();
            } catch (const SftpFailure&) {
                // Gone already, or not this user's to remove.
                record.settle();
            } catch (const std::exception&) {
                // The connection that failed the save refuses this too: the next one removes it.
                record.leave();
            }
        } else {
            // Someone else's file under that name, or the only copy of the text.
            record.settle();
        }
        if (failed) {
            std::rethrow_exception(failed);
        }
        co_return outcome;
    }
    record.settle();
    const std::optional<SftpEntry> written = co_await browser->stat(target);
    const RemoteStamp stamp = written ? RemoteStamp::of(*written) : RemoteStamp{quint64(bytes.size()), std::nullopt};
    const std::optional<quint32> mode = written && written->mode ? written->mode : document.mode;
    outcome.status = SaveStatus::saved;
    outcome.document = document.copyWith(target, text, std::nullopt, stamp, mode);
    co_return outcome;
}

// --- the temporaries' names ---

namespace {

const QLatin1String kTemporaryTag(".quillmere-tmp-");

} // namespace

QString RemoteDocuments::temporaryFor(const QString& path)
{
    return path + kTemporaryTag + QString::number(QRandomGenerator::global()->generate64(), 36);
}

bool RemoteDocuments::isTemporaryName(const QString& path)
{
    static const QRegularExpression pattern(QStringLiteral("^.+\\.quillmere-tmp-[0-9a-z]{1,13}$"));
    return pattern.match(SftpPaths::baseName(path)).hasMatch();
}

} // namespace qm
