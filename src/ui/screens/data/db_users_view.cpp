/*
 * Shows a database server's login accounts and creates or deletes them through the session. load()
 * puts the answer in users_ or the failure in error_, and refresh() then rebuilds title, spinner,
 * error text and rows from those two members. drop() and create() first wait for a dialog, then
 * call the session, and on success run load() again instead of patching the list. These are
 * coroutines that may resume after the view is gone, so each keeps a QPointer to it and hands that
 * to settle(). The form checks its inputs and pops a DbNewUserSpec, the result create() is waiting
 * for.
 */
#include "ui/screens/data/db_users_view.h"

#include "l10n/generated/app_localizations.h"
#include "ui/kit/qm.h"
#include "ui/kit/qm_button.h"
#include "ui/kit/qm_dialog.h"
#include "ui/kit/qm_icons.h"
#include "ui/kit/qm_kit.h"
#include "ui/kit/qm_menu.h"
#include "ui/kit/qm_panels.h"
#include "ui/kit/qm_route.h"
#include "ui/kit/qm_status.h"
#include "ui/kit/qm_text_field.h"
#include "ui/kit/qm_toasts.h"
#include "ui/kit/settled.h"
#include "ui/screens/data/db_failure.h"
#include "ui/screens/data/db_icons.h"
#include "ui/screens/data/db_password.h"
#include "ui/screens/data/db_structure_view.h"

#include <QHBoxLayout>
#include <QPainter>
#include <QPointer>
#include <QScrollArea>
#include <QVBoxLayout>

namespace qm {

namespace {

// One account in the list. The icon and the bottom line are painted in paintEvent() rather than
// laid out, so the layout has to leave room for them. A row keeps no account data beyond the
// superuser flag and is thrown away whenever refresh() runs.
class UserRow : public QWidget {
public:
    UserRow(const DbUser& user, std::function<void()> onDrop, QWidget* parent) : QWidget(parent), super_(user.superuser)
    {
        const QString display = user.display();
        setObjectName(QStringLiteral("data-user-") + display);
        setAccessibleName(display);
        setFixedHeight(qm(this).touch() ? 44 : 34);
        auto* row = new QHBoxLayout(this);
        row->setContentsMargins(12, 0, 8, 0);
        row->setSpacing(8);
        // Room for the painted icon, which covers x 12 to 28: the left margin of 12 plus these 18
        // starts the name at 30.
        row->addSpacing(18);
        row->addWidget(new QmElidedLabel(display, [](const Qm& t) { return t.type.mono(); }, this), 1);
        if (user.superuser) {
            row->addWidget(new QmBadge(AppLocalizations::of(this).dataUserSuper(), false, this));
        }
        const AppLocalizations& l10n = AppLocalizations::of(this);
        auto* drop = new QmIconButton(QmIcons::bin(), l10n.dataUserDelete(), this);
        drop->setObjectName(QStringLiteral("data-user-drop-") + display);
        drop->setDanger(true);
        // A superuser's row shows the button but gives it no handler, so pressing it never reaches
        // drop(), which tests the flag again for its other callers.
        if (!user.superuser) {
            drop->setOnPressed(std::move(onDrop));
        }
        row->addWidget(drop);
    }

protected:
    // Icon and line follow the row's height. At 34 the 16-pixel icon runs from y 9 to 25 and the
    // line lies at 33; at the touch height of 44 they are at 14 to 30 and at 43.
    void paintEvent(QPaintEvent*) override
    {
        QPainter painter(this);
        painter.setRenderHint(QPainter::Antialiasing);
        const Qm tokens = qm(this);
        (super_ ? dbShieldIcon() : dbPersonIcon())
            .paint(painter, QRectF(12, height() / 2.0 - 8, 16, 16), super_ ? tokens.colors.accent : tokens.colors.inkMuted);
        painter.fillRect(QRectF(0, height() - 1, width(), 1), tokens.colors.line);
    }

private:
    bool super_;
};

} // namespace

// Builds the header and a body that holds error text, spinner and list together; refresh() decides
// which of the three is visible. The first load starts here, so a caller need not ask for one.
DbUsersView::DbUsersView(DbSessionPtr session, QWidget* parent) : QWidget(parent), session_(std::move(session))
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(0, 0, 0, 0);
    layout->setSpacing(0);
    auto* header = new QWidget(this);
    header->setFixedHeight(36);
    auto* row = new QHBoxLayout(header);
    row->setContentsMargins(12, 0, 8, 0);
    row->setSpacing(6);
    row->addWidget(dbGlyph(dbPeopleIcon(), header));
    title_ = new QmElidedLabel(l10n.dataTabUsers(), [](const Qm& t) { return t.type.smallStrong(); }, header);
    title_->setObjectName(QStringLiteral("data-users-title"));
    row->addWidget(title_, 1);
    auto* reload = new QmIconButton(dbRefreshIcon(), l10n.actionRefresh(), header);
    reload->setObjectName(QStringLiteral("data-users-refresh"));
    // The button handlers hold this guarded pointer and test it on each press, so a press that
    // arrives after the view is deleted does nothing.
    const QPointer<DbUsersView> self(this);
    reload->setOnPressed([self] {
        if (self) {
            self->load();
        }
    });
    row->addWidget(reload);
    auto* add = new QmButton(l10n.dataUsersNew(), QmButtonVariant::secondary, header);
    add->setObjectName(QStringLiteral("data-user-new"));
    add->setIcon(dbPersonAddIcon());
    add->setSmall(true);
    add->setOnPressed([self] {
        if (self) {
            self->create();
        }
    });
    row->addWidget(add);
    layout->addWidget(header);

    body_ = new QWidget(this);
    auto* body = new QVBoxLayout(body_);
    body->setContentsMargins(0, 0, 0, 0);
    errorLabel_ = new QmElidedLabel(QString(), [](const Qm& t) {
        QmTextStyle style = t.type.small();
        style.color = t.colors.danger;
        return style;
    }, body_);
    errorLabel_->setObjectName(QStringLiteral("data-users-error"));
    // These two stretches have factor 0 and the list below has 1000. While the list is visible it
    // takes the free space; while it is hidden the stretches centre the error or the spinner
    // vertically.
    body->addStretch();
    body->addWidget(errorLabel_, 0, Qt::AlignHCenter);
    spinner_ = new DbSpinner(20, body_);
    body->addWidget(spinner_, 0, Qt::AlignHCenter);
    body->addStretch();
    auto* scroll = new QScrollArea(body_);
    scroll->setObjectName(QStringLiteral("data-users"));
    scroll->setFrameShape(QFrame::NoFrame);
    scroll->setWidgetResizable(true);
    // Made without a parent because setWidget() below hands it to the scroll area, which places it
    // inside its viewport. refresh() relies on that nesting.
    list_ = new QWidget;
    rows_ = new QVBoxLayout(list_);
    rows_->setContentsMargins(0, 0, 0, 0);
    rows_->setSpacing(0);
    // Keeps the rows at the top when they do not fill the height. It must stay the last item,
    // since refresh() clears and inserts only in front of it.
    rows_->addStretch();
    scroll->setWidget(list_);
    body->addWidget(scroll, 1000);
    layout->addWidget(body_, 1);
    // Run before the first answer, while users_ and error_ are both empty, so the spinner is up
    // from the start.
    refresh();
    load();
}

DbUsersView::~DbUsersView() = default;

// Earlier accounts are not cleared when a reload begins, so the old rows stay up until the answer
// comes. A failure sets error_ but leaves users_ as it was; a later success replaces users_ and
// resets error_.
QCoro::Task<> DbUsersView::load()
{
    const QPointer<DbUsersView> self(this);
    loading_ = true;
    // The copy lives in the coroutine's frame, which stays until the call ends even if the view is
    // deleted meanwhile.
    const DbSessionPtr session = session_;
    auto loading = settle(self, session->users(),
                          [this](std::vector<DbUser> users) {
                              users_ = std::move(users);
                              error_.reset();
                          },
                          [this](const Failure& failure) { error_ = dbFailureWords(failure); });
    const bool there = co_await loading;
    // Members are touched again only on a true result; otherwise the coroutine ends without using
    // the view.
    if (there) {
        loading_ = false;
        refresh();
    }
}

// Derives everything shown from users_ and error_. An error wins over a list that is still held,
// and the spinner shows only when there is neither. With three accounts the title is "3" followed
// by the tab's name in lower case; before the first answer it is the tab's name alone.
void DbUsersView::refresh()
{
    const AppLocalizations& l10n = AppLocalizations::of(this);
    title_->setText(users_ ? QString::number(users_->size()) + QLatin1Char(' ') + l10n.dataTabUsers().toLower()
                           : l10n.dataTabUsers());
    errorLabel_->setText(error_.value_or(QString()));
    errorLabel_->setAccessibleName(error_.value_or(QString()));
    errorLabel_->setVisible(error_.has_value());
    spinner_->setVisible(!error_ && !users_);
    // The list's parent is the scroll area's viewport and the viewport's parent is the scroll area
    // itself, which is what has to be hidden. Another layer around list_ would make this hide the
    // wrong widget.
    list_->parentWidget()->parentWidget()->setVisible(!error_ && users_);
    // Stops at one item, the trailing stretch.
    while (rows_->count() > 1) {
        QLayoutItem* entry = rows_->takeAt(0);
        if (QWidget* widget = entry->widget()) {
            // Taking an item out of the layout does not remove its widget. It is hidden at once so
            // that it does not show among the new rows, and deleted from the event loop in case
            // one of its handlers is still running. The layout item itself belongs to this loop
            // and is deleted below.
            widget->hide();
            widget->deleteLater();
        }
        delete entry;
    }
    if (!users_) {
        return;
    }
    const QPointer<DbUsersView> self(this);
    int at = 0;
    for (const DbUser& user : *users_) {
        // The handler holds its own copy of the account, since users_ is replaced by the next
        // load. The growing index keeps the rows in the order of users_, ahead of the stretch.
        rows_->insertWidget(at++, new UserRow(user, [self, user] {
            if (self) {
                self->drop(user);
            }
        }, list_));
    }
}

// The account is taken by value so that it lives in the coroutine's frame: the row that started
// this, and the list it came from, may be gone before the dialog is answered.
QCoro::Task<> DbUsersView::drop(DbUser user)
{
    if (user.superuser) {
        co_return;
    }
    const AppLocalizations& l10n = AppLocalizations::of(this);
    const QPointer<DbUsersView> self(this);
    auto asking = confirmQm(this, l10n.actionCancel(), l10n.actionDelete(), l10n.dataUserDelete(),
                            l10n.dataUserDeleteBody(user.display()), true);
    const bool confirmed = co_await asking;
    // The view can be deleted while the question is open, so self is tested before any member is
    // used again.
    if (!confirmed || !self) {
        co_return;
    }
    const DbSessionPtr session = session_;
    // An account is addressed by host and name together, host first. Both are strings, so a
    // swapped pair would still compile.
    auto dropping = settle(self, session->dropUser(user.host, user.name),
                           [this] {
                               QmToasts::show(this, AppLocalizations::of(this).dataUserDeleted());
                               load();
                           },
                           [this](const Failure& failure) { QmToasts::show(this, dbFailureWords(failure)); });
    co_await dropping;
}

// Engine and databases are read before the dialog opens and captured by value, so the form does
// not depend on this view. An empty result, or a view deleted meanwhile, ends it with no call to
// the server.
QCoro::Task<> DbUsersView::create()
{
    const QPointer<DbUsersView> self(this);
    const DbEngine engine = session_->item().engine;
    const QStringList databases = session_->databases();
    QmRouteBuilder builder = [engine, databases](QmRoute& route) -> QWidget* {
        return new DbNewUserForm(engine, databases, &route);
    };
    QmDialogOptions options;
    options.maxWidth = 460;
    auto asking = showQmDialog<DbNewUserSpec>(this, builder, options);
    const std::optional<DbNewUserSpec> spec = co_await asking;
    if (!spec || !self) {
        co_return;
    }
    const DbSessionPtr session = session_;
    // The order is database, host, name, password. An empty database means that no grant was
    // chosen.
    auto creating = settle(self, session->createUser(spec->database, spec->host, spec->name, spec->password),
                           [this] {
                               QmToasts::show(this, AppLocalizations::of(this).dataUserCreated());
                               load();
                           },
                           [this](const Failure& failure) { QmToasts::show(this, dbFailureWords(failure)); });
    co_await creating;
}

DbNewUserForm::DbNewUserForm(DbEngine engine, QStringList databases, QWidget* parent) : QWidget(parent), engine_(engine)
{
    setObjectName(QStringLiteral("data-user-form"));
    const AppLocalizations& l10n = AppLocalizations::of(this);
    // True for every engine other than postgres; it decides only whether the host field is built.
    // host_ exists in both cases.
    const bool mysql = engine_ != DbEngine::postgres;
    name_ = new QmTextController(QString(), this);
    // In MySQL this host pattern matches any host, so an untouched field makes an account that can
    // log in from anywhere.
    host_ = new QmTextController(QStringLiteral("%"), this);
    password_ = new QmTextController(QString(), this);
    auto* layout = new QVBoxLayout(this);
    layout->setContentsMargins(20, 18, 20, 18);
    layout->setSpacing(12);
    layout->addWidget(new QmElidedLabel(l10n.dataUsersNew(), [](const Qm& t) { return t.type.title(); }, this));
    auto* names = new QHBoxLayout;
    names->setSpacing(10);
    nameField_ = new QmTextField(true, true, this);
    nameField_->setObjectName(QStringLiteral("data-user-name"));
    nameField_->setController(name_);
    nameField_->setLabel(l10n.dataUserName());
    nameField_->setAccessibleName(l10n.dataUserName());
    // An error set by validate() goes away with the first edit and returns only at the next Save.
    nameField_->setOnChanged([this](const QString&) { nameField_->setError(QString()); });
    names->addWidget(nameField_, 2);
    if (mysql) {
        auto* host = new QmTextField(true, false, this);
        host->setObjectName(QStringLiteral("data-user-host"));
        host->setController(host_);
        host->setLabel(l10n.dataNewUserHost());
        host->setAccessibleName(l10n.dataNewUserHost());
        names->addWidget(host, 1);
    }
    layout->addLayout(names);
    passwordField_ = new QmTextField(true, false, this);
    passwordField_->setObjectName(QStringLiteral("data-user-password"));
    passwordField_->setController(password_);
    passwordField_->setLabel(l10n.dataNewUserPassword());
    passwordField_->setAccessibleName(l10n.dataNewUserPassword());
    passwordField_->setObscure(true);
    passwordField_->setOnChanged([this](const QString&) { passwordField_->setError(QString()); });
    layout->addWidget(passwordField_);
    auto* generateRow = new QHBoxLayout;
    auto* generating = new QmButton(l10n.actionGenerate(), QmButtonVariant::secondary, this);
    generating->setObjectName(QStringLiteral("data-user-generate"));
    generating->setIcon(dbDiceIcon());
    generating->setSmall(true);
    generating->setOnPressed([this] { generate(); });
    generateRow->addWidget(generating);
    generateRow->addStretch();
    layout->addLayout(generateRow);

    QList<QmMenuItem<QString>> items;
    // The null string is the value of the choice without a grant; the handler below turns it into
    // an empty database_.
    items.append({QString(), QmMenuEntry{l10n.dataUserGrantNone(), QmIcon()}});
    for (const QString& database : databases) {
        items.append({database, QmMenuEntry{l10n.dataUserGrant() + QLatin1Char(' ') + database, dbStorageIcon()}});
    }
    auto* grant = new QmSelect<QString>(QString(), items, {}, false, this);
    grant->setOnChanged([this, grant](const QString& value) {
        database_ = value.isEmpty() ? std::nullopt : std::optional<QString>(value);
        grant->setValue(value);
    });
    grant->setObjectName(QStringLiteral("data-user-grant"));
    grant->setAccessibleName(l10n.dataUserGrant());
    layout->addWidget(new QmField(l10n.dataUserGrant(), grant, std::nullopt, this));

    auto* buttons = new QHBoxLayout;
    buttons->addStretch();
    auto* cancel = new QmButton(l10n.actionCancel(), QmButtonVariant::secondary, this);
    cancel->setObjectName(QStringLiteral("data-user-cancel"));
    cancel->setOnPressed([this] { QmRoute::popFrom(this); });
    auto* saving = new QmButton(l10n.actionSave(), QmButtonVariant::primary, this);
    saving->setObjectName(QStringLiteral("data-user-save"));
    saving->setOnPressed([this] { save(); });
    buttons->addWidget(cancel);
    buttons->addWidget(saving);
    layout->addLayout(buttons);
}

QString DbNewUserForm::password() const
{
    return password_->text();
}

void DbNewUserForm::generate()
{
    password_->setText(generateDbPassword());
}

// Both errors are set on every call, so two empty inputs are marked together and a corrected one
// is cleared. The name is trimmed, so one made of spaces counts as empty.
std::optional<DbNewUserSpec> DbNewUserForm::validate()
{
    const QString required = AppLocalizations::of(this).requiredField();
    const QString name = name_->text().trimmed();
    nameField_->setError(name.isEmpty() ? required : QString());
    // Spaces are a password like any other.
    passwordField_->setError(password_->text().isEmpty() ? required : QString());
    if (name.isEmpty() || password_->text().isEmpty()) {
        return std::nullopt;
    }
    const QString host = host_->text().trimmed();
    DbNewUserSpec spec;
    spec.name = name;
    // With postgres the host is always "%", whatever host_ holds. With the other engines "
    // localhost " becomes "localhost", and a blank host falls back to "%".
    spec.host = engine_ != DbEngine::postgres && !host.isEmpty() ? host : QStringLiteral("%");
    spec.password = password_->text();
    spec.database = database_;
    return spec;
}

// When validate() finds an error nothing is popped, so the dialog stays open with the errors
// shown.
void DbNewUserForm::save()
{
    if (const std::optional<DbNewUserSpec> spec = validate()) {
        QmRoute::popFrom(this, *spec);
    }
}

} // namespace qm
