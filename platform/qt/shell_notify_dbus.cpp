// Shell_NotifyIconA over the desktop's notification service on the session
// bus: the icon is an entry of ours, a balloon is a notification of that
// service (a new one takes the place of the one still shown), and a click
// on it (its default action) posts the icon's callback message. The calls
// to the service never wait for it: without a session bus nothing is done,
// and where the bus has no such service the calls come back unanswered and
// nothing is shown.
#include <QApplication>
#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCall>
#include <QDBusPendingCallWatcher>
#include <QDBusPendingReply>
#include <QObject>
#include <QPointer>
#include <QStringList>
#include <QVariantMap>

#include <algorithm>
#include <optional>
#include <vector>

#include "platform/qt/backend.h"
#include "platform/shell.h"

namespace plat::qt {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");
const QString kDefaultAction = QStringLiteral("default");
constexpr int kCloseWaitMs = 250;
// The installed desktop entry and icon (packaging/): the service shows the
// program's icon and name with the notification.
const QString kDesktopEntry = QStringLiteral("org.plaudo.Plaudo");

struct NotifyIcon {
    HWND window;
    UINT id;
    UINT callbackMessage = 0;  // 0: none
    uint shown = 0;            // the service's number of the notification it shows, 0: none
};

struct Balloon {
    HWND window;
    UINT id;
    QString title;
    QString text;
    bool sound;
};

// Control characters are shown as the pictures that stand for them: they
// are never taken as line breaks or as anything else.
QString Visible(QString text) {
    for (QChar& c : text)
        if ((c.unicode() < 0x20 && c != u'\t') || c.unicode() == 0x7F)
            c = QChar(c.unicode() == 0x7F ? 0x2421 : 0x2400 + c.unicode());
    return text;
}

}  // namespace

// A server that reads markup gets the text escaped: it shows what arrived,
// never a tag.
QString NotificationBody(const QString& text, bool markup) {
    QString body = Visible(text);
    return markup ? body.toHtmlEscaped() : body;
}

namespace {

class NotificationClient : public QObject {
    Q_OBJECT

public:
    NotificationClient(QObject* parent, const QDBusConnection& bus) : QObject(parent), bus_(bus) {
        bus_.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                     SLOT(OnActionInvoked(QDBusMessage)));
        bus_.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"), this,
                     SLOT(OnClosed(QDBusMessage)));
    }

    std::vector<NotifyIcon> icons;

    NotifyIcon* Find(HWND window, UINT id) {
        auto found = std::find_if(icons.begin(), icons.end(),
                                  [&](const NotifyIcon& icon) { return icon.window == window && icon.id == id; });
        return found == icons.end() ? nullptr : &*found;
    }

    // What the service can do decides whether the text must be escaped; it
    // is asked again whenever an icon is added, since the service may have
    // changed.
    void AskCapabilities() {
        known_ = false;
        if (asking_) return;
        asking_ = true;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "GetCapabilities");
        Watch(bus_.asyncCall(call), [this](QDBusPendingCallWatcher* reply) {
            asking_ = false;
            QDBusPendingReply<QStringList> capabilities = *reply;
            markup_ = !capabilities.isError() && capabilities.value().contains(QStringLiteral("body-markup"));
            known_ = true;
            if (waiting_) {
                Balloon balloon = *waiting_;
                waiting_.reset();
                Show(balloon);
            }
        });
    }

    void Show(const Balloon& balloon) {
        NotifyIcon* icon = Find(balloon.window, balloon.id);
        if (!icon) return;
        if (!known_) {
            waiting_ = balloon;  // sent when the capabilities are known
            return;
        }
        const QString text = NotificationBody(balloon.text, markup_);
        QVariantMap hints;
        hints.insert(QStringLiteral("urgency"), QVariant::fromValue<uchar>(1));
        hints.insert(QStringLiteral("category"), QStringLiteral("im.received"));
        hints.insert(QStringLiteral("desktop-entry"), kDesktopEntry);
        // The sound of the sound theme for a message that has come, or none
        // at all, also where the service would play one of its own.
        if (balloon.sound)
            hints.insert(QStringLiteral("sound-name"), QStringLiteral("message-new-instant"));
        else
            hints.insert(QStringLiteral("suppress-sound"), true);
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "Notify");
        call << QStringLiteral("Plaudo") << icon->shown << kDesktopEntry << Visible(balloon.title) << text
             << QStringList{kDefaultAction, QStringLiteral("Anzeigen")} << hints << qint32(-1);
        HWND window = balloon.window;
        UINT id = balloon.id;
        Watch(bus_.asyncCall(call), [this, window, id](QDBusPendingCallWatcher* reply) {
            QDBusPendingReply<uint> number = *reply;
            if (NotifyIcon* shownFor = Find(window, id); shownFor && !number.isError()) shownFor->shown = number.value();
        });
    }

    // wait: the icon goes for good (the program may be ending), so the
    // request is sent before this returns, waiting a little for the answer.
    void Close(NotifyIcon& icon, bool wait) {
        if (waiting_ && waiting_->window == icon.window && waiting_->id == icon.id) waiting_.reset();
        if (icon.shown == 0) return;
        QDBusMessage call = QDBusMessage::createMethodCall(kService, kPath, kInterface, "CloseNotification");
        call << icon.shown;
        if (wait)
            bus_.call(call, QDBus::Block, kCloseWaitMs);
        else
            bus_.asyncCall(call);
        icon.shown = 0;
    }

public slots:
    void OnActionInvoked(const QDBusMessage& signal) {
        QList<QVariant> args = signal.arguments();
        if (args.size() < 2 || args[1].toString() != kDefaultAction) return;
        uint number = args[0].toUInt();
        for (const NotifyIcon& icon : icons)
            if (icon.shown == number && number != 0 && icon.callbackMessage)
                PostMessageA(icon.window, icon.callbackMessage, icon.id, NIN_BALLOONUSERCLICK);
    }
    void OnClosed(const QDBusMessage& signal) {
        QList<QVariant> args = signal.arguments();
        if (args.isEmpty()) return;
        uint number = args[0].toUInt();
        for (NotifyIcon& icon : icons)
            if (icon.shown == number) icon.shown = 0;
    }

private:
    template <typename Done>
    void Watch(const QDBusPendingCall& call, Done done) {
        auto* watcher = new QDBusPendingCallWatcher(call, this);
        connect(watcher, &QDBusPendingCallWatcher::finished, this, [done](QDBusPendingCallWatcher* finished) {
            done(finished);
            finished->deleteLater();
        });
    }

    QDBusConnection bus_;
    bool asking_ = false;
    bool known_ = false;
    bool markup_ = false;
    std::optional<Balloon> waiting_;
};

// Made on first use; null while there is no session bus.
NotificationClient* Client() {
    static QPointer<NotificationClient> client;
    if (client || !qApp) return client;
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) return nullptr;
    client = new NotificationClient(qApp, bus);
    return client;
}

Balloon BalloonOf(const NOTIFYICONDATAA& data) {
    return Balloon{data.hWnd, data.uID, FromCp1252(data.szInfoTitle, qstrnlen(data.szInfoTitle, sizeof data.szInfoTitle)),
                   FromCp1252(data.szInfo, qstrnlen(data.szInfo, sizeof data.szInfo)),
                   !(data.dwInfoFlags & NIIF_NOSOUND)};
}

// NIF_INFO: a balloon with the text, or none for an empty text.
void ApplyInfo(NotificationClient* client, NotifyIcon& icon, const NOTIFYICONDATAA& data) {
    if (!(data.uFlags & NIF_INFO)) return;
    if (data.szInfo[0] == '\0')
        client->Close(icon, false);
    else
        client->Show(BalloonOf(data));
}

}  // namespace
}  // namespace plat::qt

namespace plat {

using namespace qt;

BOOL Shell_NotifyIconA(DWORD message, NOTIFYICONDATAA* data) {
    if (!data || !IsUiThread()) return FALSE;
    NotificationClient* client = Client();
    if (!client) return FALSE;
    NotifyIcon* icon = client->Find(data->hWnd, data->uID);
    switch (message) {
    case NIM_ADD:
        if (icon || !WidgetOf(data->hWnd)) return FALSE;
        client->icons.push_back(NotifyIcon{data->hWnd, data->uID});
        icon = &client->icons.back();
        if (data->uFlags & NIF_MESSAGE) icon->callbackMessage = data->uCallbackMessage;
        client->AskCapabilities();
        ApplyInfo(client, *icon, *data);
        return TRUE;
    case NIM_MODIFY:
        if (!icon) return FALSE;
        if (data->uFlags & NIF_MESSAGE) icon->callbackMessage = data->uCallbackMessage;
        ApplyInfo(client, *icon, *data);
        return TRUE;
    case NIM_DELETE:
        if (!icon) return FALSE;
        client->Close(*icon, true);
        client->icons.erase(client->icons.begin() + (icon - client->icons.data()));
        return TRUE;
    default:
        return FALSE;
    }
}

}  // namespace plat

#include "shell_notify_dbus.moc"
