#include "ui/screens/data/db_structure_view.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_status.h"
#include "ui/screens/data/db_grid.h"
#include "ui/screens/data/db_icons.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPainter>
#include <QStackedLayout>
#include <QTimerEvent>
#include <QVBoxLayout>

namespace qm {

namespace {

QCoro::Task<> loadColumns(DbSessionPtr session, QString database, QString table, std::weak_ptr<bool> alive,
                          std::function<void(const std::vector<DbColumnInfo>&)> shown,
                          std::function<void(const QString&)> failed)
{
    std::vector<DbColumnInfo> columns;
    std::optional<QString> failure;
    try {
        std::vector<DbColumnInfo> read = co_await session->columns(database, table);
        columns = std::move(read);
    } catch (const DbException& error) {
        failure = error.shown();
    } catch (const std::exception& error) {
        failure = QString::fromUtf8(error.what());
    }
    // A view closed meanwhile: nothing to show it in.
    if (alive.expired()) {
        co_return;
    }
    if (failure) {
        failed(*failure);
    } else {
        shown(columns);
    }
}

} // namespace

DbSpinner::DbSpinner(int size, QWidget* parent) : QWidget(parent), size_(size)
{
    setFixedSize(size, size);
}

void DbSpinner::paintEvent(QPaintEvent*)
{
    QPainter painter(this);
    painter.setRenderHint(QPainter::Antialiasing);
    QPen pen(qm(this).colors.accent, 2.5);
    pen.setCapStyle(Qt::RoundCap);
    painter.setPen(pen);
    const QRectF box = QRectF(rect()).adjusted(2, 2, -2, -2);
    painter.drawArc(box, -angle_ * 16, 270 * 16);
}

void DbSpinner::timerEvent(QTimerEvent* event)
{
    if (event->timerId() == timer_) {
        angle_ = (angle_ + 12) % 360;
        update();
    }
}

void DbSpinner::showEvent(QShowEvent*)
{
    if (!timer_) {
        timer_ = startTimer(33);
    }
}

void DbSpinner::hideEvent(QHideEvent*)
{
    if (timer_) {
        killTimer(timer_);
        timer_ = 0;
    }
}

DbStructureView::DbStructureView(DbSessionPtr session, QString database, QString table, QWidget* parent)
    : QWidget(parent), session_(std::move(session)), database_(std::move(database)), table_(std::move(table))
{
    setObjectName(QStringLiteral("data-structure-") + database_ + QLatin1Char('-') + table_);
    stack_ = new QStackedLayout(this);

    auto* loading = new QWidget(this);
    auto* loadingLayout = new QVBoxLayout(loading);
    spinner_ = new DbSpinner(22, loading);
    loadingLayout->addStretch();
    auto* spinnerRow = new QHBoxLayout;
    spinnerRow->addStretch();
    spinnerRow->addWidget(spinner_);
    spinnerRow->addStretch();
    loadingLayout->addLayout(spinnerRow);
    loadingLayout->addStretch();
    stack_->addWidget(loading);

    error_ = new QLabel(this);
    // The server's words, never markup.
    error_->setTextFormat(Qt::PlainText);
    error_->setWordWrap(true);
    error_->setAlignment(Qt::AlignCenter);
    error_->setObjectName(QStringLiteral("data-structure-error"));
    stack_->addWidget(error_);

    content_ = new QWidget(this);
    auto* contentLayout = new QVBoxLayout(content_);
    contentLayout->setContentsMargins(0, 0, 0, 0);
    contentLayout->setSpacing(0);
    auto* header = new QWidget(content_);
    auto* headerLayout = new QHBoxLayout(header);
    headerLayout->setContentsMargins(12, 8, 12, 8);
    headerLayout->setSpacing(8);
    headerLayout->addWidget(dbGlyph(dbTableIcon(), header));
    title_ = new QLabel(header);
    title_->setTextFormat(Qt::PlainText);
    title_->setObjectName(QStringLiteral("data-structure-title"));
    headerLayout->addWidget(title_, 1);
    badgeHolder_ = new QWidget(header);
    auto* badgeLayout = new QHBoxLayout(badgeHolder_);
    badgeLayout->setContentsMargins(0, 0, 0, 0);
    headerLayout->addWidget(badgeHolder_);
    contentLayout->addWidget(header);
    grid_ = new DbGrid(content_);
    grid_->setObjectName(QStringLiteral("data-structure-grid"));
    contentLayout->addWidget(grid_, 1);
    stack_->addWidget(content_);

    stack_->setCurrentIndex(0);
    start();
}

DbStructureView::~DbStructureView() = default;

std::shared_ptr<DbResult> DbStructureView::rowsOf(const std::vector<DbColumnInfo>& columns, const QStringList& headers)
{
    auto result = std::make_shared<DbResult>();
    result->columns = headers;
    for (const DbColumnInfo& column : columns) {
        result->rows.push_back({DbValue(column.name), DbValue(column.type),
                                DbValue(column.nullable ? QStringLiteral("YES") : QStringLiteral("NO")), DbValue(column.key),
                                column.defaultValue ? DbValue(*column.defaultValue) : DbValue(), DbValue(column.extra)});
    }
    return result;
}

QString DbStructureView::errorText() const
{
    return phase_ == Phase::failed ? error_->text() : QString();
}

void DbStructureView::start()
{
    const QPointer<DbStructureView> self(this);
    loadColumns(
        session_, database_, table_, alive_,
        [self](const std::vector<DbColumnInfo>& columns) {
            if (self) {
                self->showColumns(columns);
            }
        },
        [self](const QString& text) {
            if (self) {
                self->showFailure(text);
            }
        });
}

void DbStructureView::showColumns(const std::vector<DbColumnInfo>& columns)
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const Qm tokens = qm(this);
    phase_ = Phase::shown;
    title_->setText(database_ + QLatin1Char('.') + table_);
    title_->setFont(tokens.type.monoStrong().font);
    QPalette palette = title_->palette();
    palette.setColor(QPalette::WindowText, tokens.colors.ink);
    title_->setPalette(palette);
    auto* badge = new QmBadge(QString::number(columns.size()), false, badgeHolder_);
    badge->setObjectName(QStringLiteral("data-structure-count"));
    badgeHolder_->layout()->addWidget(badge);
    grid_->setAccessibleName(database_ + QLatin1Char('.') + table_);
    grid_->setResult(rowsOf(columns, {l10n.dataColumnName(), l10n.dataColType(), l10n.dataColumnNullable(),
                                      l10n.dataColumnKey(), l10n.dataColumnDefault(), l10n.dataColumnExtra()}));
    stack_->setCurrentIndex(2);
}

void DbStructureView::showFailure(const QString& text)
{
    phase_ = Phase::failed;
    error_->setText(text);
    QPalette palette = error_->palette();
    palette.setColor(QPalette::WindowText, qm(this).colors.danger);
    error_->setPalette(palette);
    error_->setFont(qm(this).type.body().font);
    stack_->setCurrentIndex(1);
}

} // namespace qm
