#pragma once

#include "catalogue/TMediaLists.h"
#include "config/TDataModuleConfig.h"
#include "controller/TFormController.h"
#include "controller/TSettingsPanel.h"
#include "diagnostics/TLogging.h"
#include "download/TCurlFetcher.h"
#include "layout/TDisplayInit.h"
#include "platform/TLocaleFormats.h"
#include "reporting/TReporting.h"
#include "support/FakeContentServer.h"
#include "support/FixedSystemFacts.h"
#include "support/ManualClock.h"
#include "sync/TDataModuleMedia.h"
#include "windows/TPageLoader.h"

#include <QFile>
#include <QLineEdit>
#include <QMessageBox>
#include <QTemporaryDir>
#include <QTest>

#include <gtest/gtest.h>

#include <memory>

// A background window without a browser: records the pages it is given.
class FakeBackground final : public QWidget, public TPageLoader {
public:
    void LoadPageFromText(const QString &text, const QString &baseUrl) override
    {
        Pages.append(text);
        BaseUrls.append(baseUrl);
    }
    QStringList Pages;
    QStringList BaseUrls;
};

// The controller with its settings, media module, reporting object, content server and clock, all
// fakes or temporary.
// The diagnostic lines sent while a test runs are collected in `diag`.
class ControllerFixture : public ::testing::Test {
protected:
    void SetUp() override
    {
        TLocaleFormats::OverrideSystem(QStringLiteral("en_US"));
        ASSERT_TRUE(dir.isValid());
        TLogging::TSinks sinks;
        sinks.DebuggerOutput = [this](const QString &text) { diag.append(text); };
        TLogging::SetSinks(std::move(sinks));
        MakeCore();
    }

    void MakeCore()
    {
        media.reset();
        init.reset();
        config = std::make_unique<TDataModuleConfig>(dir.path());
        TLogging::SetDoLog(true);
        init = std::make_unique<TDisplayInit>(*config, server);
        media = std::make_unique<TDataModuleMedia>(*config, server, fetcher, clock,
                                                   dir.filePath(QStringLiteral("Orvanta")));
    }

    void TearDown() override
    {
        // Users go before what they were given by reference, the settings last. The sinks are put
        // back after that, so lines sent by the destructors still reach diag.
        controller.reset();
        reporting.reset();
        media.reset();
        init.reset();
        config.reset();
        TLogging::SetSinks(TLogging::DefaultSinks());
    }

    // The settings file as the run starts with it: the settings module reads it when made, so
    // the module and what borrows it are made again.
    void WriteSettings(const QByteArray &text)
    {
        media.reset();
        init.reset();
        config.reset();
        {
            QFile file(dir.filePath(QStringLiteral("playerconfig.ini")));
            ASSERT_TRUE(file.open(QIODevice::WriteOnly));
            file.write(text);
        }
        MakeCore();
    }

    // The reporting object comes first, as in the program; it reads the settings file too.
    void CreateController()
    {
        reporting = std::make_unique<TReporting>(
            *config, media->BasePath(), dir.filePath(QStringLiteral("unsent")), *media, server, facts, clock);
        controller = std::make_unique<TFormController>(*config, *init, *media, *reporting, facts, clock);
    }

    // Searches all levels below the controller by object name and type; null when no widget
    // matches both.
    template <typename T> T *Find(const char *name) const
    {
        return controller->findChild<T *>(QString::fromLatin1(name));
    }

    QLineEdit *Edit(const char *name) const { return Find<QLineEdit>(name); }

    // Types the text over the field's content and presses Enter, as an operator would.
    static void Type(QLineEdit *edit, const QString &text)
    {
        edit->selectAll();
        QTest::keyClick(edit, Qt::Key_Delete);
        if (!text.isEmpty())
            QTest::keyClicks(edit, text);
        QTest::keyClick(edit, Qt::Key_Return);
    }

    // A closed box may still be a child of the controller, so visibility decides; null means that
    // none is open.
    QMessageBox *OpenMessageBox() const
    {
        for (QMessageBox *box : controller->findChildren<QMessageBox *>())
            if (box->isVisible())
                return box;
        return nullptr;
    }

    void CloseMessageBoxes() const
    {
        for (QMessageBox *box : controller->findChildren<QMessageBox *>())
            box->close();
        // For a box that deletes itself on closing, close() only queues the deletion; this carries
        // it out at once.
        QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    }

    QTemporaryDir dir;
    ManualClock clock;
    FakeContentServer server;
    TCurlFetcher fetcher;
    FixedSystemFacts facts;
    std::unique_ptr<TDataModuleConfig> config;
    std::unique_ptr<TDisplayInit> init;
    std::unique_ptr<TDataModuleMedia> media;
    std::unique_ptr<TReporting> reporting;
    std::unique_ptr<TFormController> controller;
    QStringList diag;
};
