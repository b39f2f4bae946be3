#pragma once

#include "InboxFixture.h"
#include "inbox_screens/InboxView.h"

#include <QTest>
#include <memory>

// The real inbox screen over the fixture's model; the screen goes before the model.
class InboxViewFixture : public InboxFixture {
protected:
    void TearDown() override
    {
        view.reset();
        InboxFixture::TearDown();
    }
    // At the window's default size, active, with its column built.
    void show()
    {
        view = std::make_unique<InboxView>(*model);
        view->resize(760, 900);
        view->show();
        view->activateWindow();
        ASSERT_TRUE(QTest::qWaitForWindowActive(view.get()));
        view->rebuildNow();
    }

    std::unique_ptr<InboxView> view;
};
