/*
 * Gives sync tests an endpoint under test, peers driven by hand and a way to let everything
 * between them run. make() builds a real PeerSync on a loopback hub and a virtual clock; RawPeer
 * holds a bare link on the same hub. Nothing moves on its own: link events are queued until
 * settle() runs, and timers wait for the clock.
 */
#pragma once

#include "core/UuidText.h"
#include "support/LoopbackNearbyHub.h"
#include "support/SecureStoreSandbox.h"
#include "support/VirtualClock.h"
#include "sync/PeerSync.h"
#include "sync/SyncPacket.h"

#include <QCoreApplication>
#include <gtest/gtest.h>

// A peer of the endpoint under test that the test drives by hand: it seals packets of
// its choosing and reads what the endpoint sends it.
struct RawPeer {
    RawPeer(LoopbackNearbyHub &hub, const QString &name) : link(hub.makeLink(name))
    {
        // The handler keeps a pointer to this RawPeer, so the object must stay where it was built.
        link->events().received = [this](const QByteArray &data, const NearbyPeerId &from) {
            received.append({data, from});
        };
        link->events().invitation = [](const NearbyPeerId &) { return true; };
    }

    NearbyPeerId id() const { return link->localPeer(); }

    // What arrived, opened under the key; unopenable messages are left out.
    QList<SyncPacket> packets(const QByteArray &key, TimePoint now) const
    {
        QList<SyncPacket> out;
        for (const auto &[data, from] : received)
            if (auto p = SyncPacket::openReceived(data, key, now))
                out.append(*p);
        return out;
    }

    void send(const QByteArray &bytes, const NearbyPeerId &to) { link->send(bytes, {to}); }

    std::unique_ptr<LoopbackNearbyLink> link;
    QList<QPair<QByteArray, NearbyPeerId>> received;
};

class PeerSyncFixture : public ::testing::Test {
protected:
    std::unique_ptr<PeerSync> make(bool host)
    {
        auto sync = std::make_unique<PeerSync>(host, nullptr, nullptr, hub.factory(), clock);
        // Read right after the constructor, which makes its link through the factory; another link
        // made in between would be returned instead.
        links[sync.get()] = hub.lastMade();
        return sync;
    }
    LoopbackNearbyLink &linkOf(PeerSync &sync) { return *links.at(&sync); }

    // Runs link events and queued answers until nothing is left.
    void settle()
    {
        // Delivered events may post queued calls, and these may send again, so both are run in
        // turns until a round delivers nothing and the hub is idle. The cap of 100 rounds ends an
        // exchange that never goes quiet.
        for (int i = 0; i < 100; ++i) {
            const int delivered = hub.deliver();
            QCoreApplication::sendPostedEvents(nullptr, QEvent::MetaCall);
            if (delivered == 0 && hub.idle())
                break;
        }
    }

    SyncPacket packet(std::function<void(SyncPacket &)> fill = {}) const
    {
        SyncPacket p;
        p.id = UuidText::make();
        p.date = clock.now();
        // Runs last, so a test can replace the fresh id and date too.
        if (fill)
            fill(p);
        return p;
    }
    QByteArray seal(const SyncPacket &p, const QByteArray &key) const
    {
        return *SyncPacket::seal(p.toJsonBytes(), key);
    }

    static InboxSnapshot snapshot(int conversations = 1, int messages = 3, const QString &source = InboxSnapshot::defaultSource)
    {
        // The same arguments give the same content, so ids can be predicted: the first
        // conversation is conv-0 with handle +15550001000.
        QList<Conversation> list;
        for (int c = 0; c < conversations; ++c) {
            const QString handle = QStringLiteral("+1555000%1").arg(1000 + c);
            QList<Message> ms;
            for (int m = 0; m < messages; ++m)
                ms.append(Message(QStringLiteral("c%1-m%2").arg(c).arg(m), QStringLiteral("text %1").arg(m),
                                  788900000.0 + m, false, false, handle));
            list.append(Conversation(QStringLiteral("conv-%1").arg(c), QStringLiteral("Person %1").arg(c), {handle}, ms));
        }
        return InboxSnapshot(list, {}, 788910000.0, source);
    }

    SecureStoreSandbox sandbox;
    VirtualClock clock;
    LoopbackNearbyHub hub;
    std::map<PeerSync *, LoopbackNearbyLink *> links;
};
