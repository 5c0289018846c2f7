/*
 * Checks the editors that createVariantWidget() makes for the type of a QVariant: which types have
 * one, how hints shape it, and what value it returns before and after user input. The usual path
 * makes an editor with editorFor(), gives it hints and then a value, connects a spy to edited, and
 * acts on the inner widget with keys or clicks. Modal dialogs are answered from inside their own
 * event loop through onNextDialog(), file dialogs by a stub. Spies are connected after setValue(),
 * because filling an editor may itself report a change.
 */
#include "support/FileChooserStub.h"
#include "support/TestMain.h"

#include "framework/core/MultiPrecisionFloat.h"
#include "framework/core/NamedEnum.h"
#include "framework/frame/SmartLineEdit.h"
#include "framework/frame/VariantWidgets.h"

#include <QColorDialog>
#include <QComboBox>
#include <QDateTime>
#include <QDoubleSpinBox>
#include <QInputDialog>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSignalSpy>
#include <QSpinBox>
#include <QTimer>
#include <QUrl>
#include <QVBoxLayout>
#include <QVector2D>
#include <QVector3D>
#include <QVector4D>

#include <limits>

namespace {

// Takes ownership of the new editor. For a type without an editor the result is an empty pointer,
// so a test has to check it before use if the type may be unsupported.
std::unique_ptr<AbstractVariantWidget> editorFor(int typeId)
{
    return std::unique_ptr<AbstractVariantWidget>(createVariantWidget(typeId));
}

// Works only where the editor's widget is itself the spin box, as for int and double. It gives
// null for another widget type; the fields of composite editors are fetched with findChildren()
// instead.
template<typename Spin>
Spin *spinOf(const AbstractVariantWidget &editor)
{
    return qobject_cast<Spin *>(editor.widget());
}

// Finds the first push button inside the editor's widget, which is the one that opens the dialog
// of the URL and colour editors.
QPushButton *dialogButton(const AbstractVariantWidget &editor)
{
    return editor.widget()->findChild<QPushButton *>();
}

QLabel *shownLabel(const AbstractVariantWidget &editor)
{
    return editor.widget()->findChild<QLabel *>();
}

// Runs action on the modal dialog shown next.
template<typename Dialog>
void onNextDialog(std::function<void(Dialog *)> action)
{
    // Has to be called before the click that opens the dialog: the click does not return until the
    // dialog is closed, so the timer fires inside the dialog's event loop. Actions may therefore
    // capture the caller's local variables by reference.
    QTimer::singleShot(0, [action] {
        auto *dialog = qobject_cast<Dialog *>(QApplication::activeModalWidget());
        // The timer may fire before the dialog is up, or while another widget is modal. It then
        // arms itself again, and keeps doing so until a dialog of the wanted type appears.
        if (dialog == nullptr) {
            onNextDialog<Dialog>(action);
            return;
        }
        action(dialog);
    });
}

} // namespace

// Each slot builds its own editors, so the tests share no state and can run in any order. A slot
// named with _data fills the table for the slot of the same name without that ending.
class TestVariantWidgets : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void factory_data();
    void factory();
    void roundTrip_data();
    void roundTrip();
    void intRangeHint_data();
    void intRangeHint();
    void doubleRangeHint_data();
    void doubleRangeHint();
    void untouchedDoubleKeepsValue_data();
    void untouchedDoubleKeepsValue();
    void editedDoubleReturnsShownValue();
    void untouchedCompositeKeepsValues();
    void enumKeyText_data();
    void enumKeyText();
    void namedEnumItems();
    void namedEnumIgnoresOtherTypes();
    void urlHints();
    void urlFileDialogs_data();
    void urlFileDialogs();
    void urlTypedIn_data();
    void urlTypedIn();
    void colorDialog();
    void compositeEditedOncePerChange();
    void multiPrecisionFloat();
    void disablingAndDestruction();
    void screenshot();
};

void TestVariantWidgets::factory_data()
{
    QTest::addColumn<int>("typeId");
    QTest::addColumn<QString>("editor");

    // The second column is the class name expected from the meta object. An empty name means that
    // the factory must return null.
    QTest::newRow("bool") << int(QMetaType::Bool) << "BoolWidget";
    QTest::newRow("int") << int(QMetaType::Int) << "IntWidget";
    QTest::newRow("double") << int(QMetaType::Double) << "DoubleWidget";
    QTest::newRow("QString") << int(QMetaType::QString) << "StringWidget";
    QTest::newRow("QDate") << int(QMetaType::QDate) << "DateWidget";
    QTest::newRow("QTime") << int(QMetaType::QTime) << "TimeWidget";
    QTest::newRow("QDateTime") << int(QMetaType::QDateTime) << "DateTimeWidget";
    QTest::newRow("QUrl") << int(QMetaType::QUrl) << "UrlWidget";
    QTest::newRow("QRect") << int(QMetaType::QRect) << "RectWidget";
    QTest::newRow("QRectF") << int(QMetaType::QRectF) << "RectFWidget";
    QTest::newRow("QSize") << int(QMetaType::QSize) << "SizeWidget";
    QTest::newRow("QSizeF") << int(QMetaType::QSizeF) << "SizeFWidget";
    QTest::newRow("QPoint") << int(QMetaType::QPoint) << "PointWidget";
    QTest::newRow("QPointF") << int(QMetaType::QPointF) << "PointFWidget";
    QTest::newRow("QColor") << int(QMetaType::QColor) << "ColorWidget";
    QTest::newRow("QVector2D") << int(QMetaType::QVector2D) << "Vector2DWidget";
    QTest::newRow("QVector3D") << int(QMetaType::QVector3D) << "Vector3DWidget";
    QTest::newRow("QVector4D") << int(QMetaType::QVector4D) << "Vector4DWidget";
    QTest::newRow("MultiPrecisionFloat") << qMetaTypeId<MultiPrecisionFloat>() << "MultiPrecisionFloatWidget";
    QTest::newRow("NamedEnum") << qMetaTypeId<NamedEnum::StartupBehavior>() << "NamedEnumWidget";
    // Near relatives of supported types get no editor: double has one, float does not, and neither
    // do the other integer types listed here.
    QTest::newRow("float") << int(QMetaType::Float) << "";
    QTest::newRow("qlonglong") << int(QMetaType::LongLong) << "";
    QTest::newRow("uint") << int(QMetaType::UInt) << "";
    QTest::newRow("QChar") << int(QMetaType::QChar) << "";
    QTest::newRow("QStringList") << int(QMetaType::QStringList) << "";
    QTest::newRow("QByteArray") << int(QMetaType::QByteArray) << "";
    // An id that is not a registered type has to give null as well.
    QTest::newRow("unknown id") << 999999 << "";
}

void TestVariantWidgets::factory()
{
    QFETCH(int, typeId);
    QFETCH(QString, editor);
    const auto made = editorFor(typeId);
    QCOMPARE(made ? QString::fromLatin1(made->metaObject()->className()) : QString(), editor);
    if (made) {
        // The editor has no QObject parent, so the unique_ptr is its only owner and nothing else
        // deletes it a second time.
        QVERIFY(made->widget() != nullptr);
        QVERIFY(made->parent() == nullptr);
    }
}

void TestVariantWidgets::roundTrip_data()
{
    QTest::addColumn<QVariant>("value");

    QTest::newRow("bool") << QVariant(true);
    QTest::newRow("int") << QVariant(-7);
    QTest::newRow("double") << QVariant(3.5);
    QTest::newRow("QString") << QVariant(QStringLiteral("Grüße"));
    QTest::newRow("QDate") << QVariant(QDate(2024, 2, 29));
    QTest::newRow("QTime") << QVariant(QTime(12, 34, 56));
    QTest::newRow("QDateTime") << QVariant(QDateTime(QDate(2024, 2, 29), QTime(12, 34, 56)));
    QTest::newRow("QUrl") << QVariant(QUrl::fromLocalFile(QStringLiteral("/data/stars")));
    QTest::newRow("QRect") << QVariant(QRect(-1, 2, 3, 4));
    QTest::newRow("QRectF") << QVariant(QRectF(0.5, 1.25, 2, 3));
    QTest::newRow("QSize") << QVariant(QSize(640, 480));
    QTest::newRow("QSizeF") << QVariant(QSizeF(6.5, 4.75));
    // Covers both ends of the int range, so the fields may not keep the narrow default range of a
    // spin box. The lowest int is written as a subtraction because 2147483648 does not fit an int
    // literal.
    QTest::newRow("QPoint") << QVariant(QPoint(-2147483647 - 1, 2147483647));
    QTest::newRow("QPointF") << QVariant(QPointF(1.5, 2.5));
    QTest::newRow("QColor") << QVariant(QColor(10, 20, 30, 40));
    // These fractions are exact in float and double, so the way through the editor cannot round
    // them.
    QTest::newRow("QVector2D") << QVariant(QVector2D(1.5f, 2.5f));
    QTest::newRow("QVector3D") << QVariant(QVector3D(1.5f, 2.5f, 3.5f));
    QTest::newRow("QVector4D") << QVariant(QVector4D(1.5f, 2.5f, 3.5f, 4.5f));
    QTest::newRow("MultiPrecisionFloat") << QVariant::fromValue(
        MultiPrecisionFloat::fromString(QStringLiteral("1.250")));
    QTest::newRow("NamedEnum") << QVariant::fromValue(NamedEnum::Startup_Minimized);
}

void TestVariantWidgets::roundTrip()
{
    QFETCH(QVariant, value);
    const auto editor = editorFor(value.metaType().id());
    QVERIFY(editor);
    QSignalSpy edited(editor.get(), &AbstractVariantWidget::edited);
    editor->setValue(value);
    // The type is compared first, because QVariant can treat numbers of different types as equal;
    // an int that came back as a double would pass the second check alone.
    QCOMPARE(editor->value().metaType(), value.metaType());
    QCOMPARE(editor->value(), value);
    Q_UNUSED(edited); // filling may report a change: the page connects afterwards
}

void TestVariantWidgets::intRangeHint_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("minimum");
    QTest::addColumn<int>("maximum");
    QTest::addColumn<QString>("error");

    const int lowest = std::numeric_limits<int>::min();
    const int highest = std::numeric_limits<int>::max();
    // A range is two whole numbers joined by a minus, in either order: 10-0 gives 0 to 10. Each
    // number may have a sign, so in -5--1 the second minus joins and the third belongs to the 1.
    QTest::newRow("reversed") << "10-0" << 0 << 10 << "";
    QTest::newRow("negative") << "-5--1" << -5 << -1 << "";
    QTest::newRow("signs") << "+3-+7" << 3 << 7 << "";
    QTest::newRow("inside text") << "range 1-9 px" << 1 << 9 << "";
    // Without two numbers the box keeps the full int range and the hint is reported.
    QTest::newRow("no range") << "abc" << lowest << highest << "IntWidget: Malformed hintabc";
    QTest::newRow("one number") << "12" << lowest << highest << "IntWidget: Malformed hint12";
}

void TestVariantWidgets::intRangeHint()
{
    QFETCH(QString, hint);
    QFETCH(int, minimum);
    QFETCH(int, maximum);
    QFETCH(QString, error);

    const auto editor = editorFor(QMetaType::Int);
    QString message;
    editor->setHints({hint}, &message);
    QCOMPARE(message, error);
    QCOMPARE(spinOf<QSpinBox>(*editor)->minimum(), minimum);
    QCOMPARE(spinOf<QSpinBox>(*editor)->maximum(), maximum);
}

void TestVariantWidgets::doubleRangeHint_data()
{
    QTest::addColumn<QStringList>("hints");
    QTest::addColumn<double>("minimum");
    QTest::addColumn<double>("maximum");
    QTest::addColumn<int>("decimals");
    QTest::addColumn<double>("step");
    QTest::addColumn<QString>("error");

    // The range is read from the second hint. The bound with more decimals sets the precision, and
    // the step is one unit of the last decimal: 1.25-10 gives 2 decimals and a step of 0.01, while
    // 0-100 gives none and a step of 1.
    QTest::newRow("fraction bound") << QStringList{"double", "1.25-10"} << 1.25 << 10.0 << 2 << 0.01 << "";
    QTest::newRow("whole bounds") << QStringList{"double", "0-100"} << 0.0 << 100.0 << 0 << 1.0 << "";
    QTest::newRow("reversed, negative") << QStringList{"double", "5.5--2.5"} << -2.5 << 5.5 << 1 << 0.1 << "";
    QTest::newRow("point without integer") << QStringList{"double", ".5-1"} << 0.5 << 1.0 << 1 << 0.1 << "";
    // A range in first place is not used as one: the defaults of 0 to 99.99 stay, and no error is
    // reported. A malformed second hint also leaves the defaults, but is reported.
    QTest::newRow("range as only hint") << QStringList{"1-5"} << 0.0 << 99.99 << 2 << 1.0 << "";
    QTest::newRow("malformed") << QStringList{"double", "wide"} << 0.0 << 99.99 << 2 << 1.0
                               << "DoubleWidget: Malformed hintwide";
}

void TestVariantWidgets::doubleRangeHint()
{
    QFETCH(QStringList, hints);
    QFETCH(double, minimum);
    QFETCH(double, maximum);
    QFETCH(int, decimals);
    QFETCH(double, step);
    QFETCH(QString, error);

    const auto editor = editorFor(QMetaType::Double);
    QString message;
    editor->setHints(hints, &message);
    QCOMPARE(message, error);
    const QDoubleSpinBox *box = spinOf<QDoubleSpinBox>(*editor);
    QCOMPARE(box->minimum(), minimum);
    QCOMPARE(box->maximum(), maximum);
    QCOMPARE(box->decimals(), decimals);
    // QCOMPARE on doubles is already tolerant, relative to the values; here the tolerance is
    // stated and absolute.
    QCOMPARE_LE(std::abs(box->singleStep() - step), 1e-12);
}

void TestVariantWidgets::untouchedDoubleKeepsValue_data()
{
    QTest::addColumn<double>("value");
    QTest::addColumn<QStringList>("hints");
    QTest::addColumn<bool>("shownInRange");

    // Without a hinted range the box must widen its default of 0 to 99.99 until it holds the
    // value.
    QTest::newRow("above default range") << 150.0 << QStringList() << true;
    QTest::newRow("below default range") << -3.5 << QStringList() << true;
    // The box has two decimals by default and would round this to 0.00, so the editor cannot
    // simply return what the box holds.
    QTest::newRow("more decimals than shown") << 0.001 << QStringList() << true;
    QTest::newRow("huge") << 1e300 << QStringList() << true;
    // A hinted range is a limit and is not widened: the box stays at 0 to 10, yet the untouched
    // editor still returns 20.
    QTest::newRow("outside hinted range") << 20.0 << QStringList{"double", "0-10"} << false;
}

void TestVariantWidgets::untouchedDoubleKeepsValue()
{
    QFETCH(double, value);
    QFETCH(QStringList, hints);
    QFETCH(bool, shownInRange);

    const auto editor = editorFor(QMetaType::Double);
    QString error;
    // Hints go in before the value, so that the value meets the range they set.
    editor->setHints(hints, &error);
    editor->setValue(value);
    // What a page reads back from an editor nobody touched is the value itself.
    QCOMPARE(editor->value().toDouble(), value);
    const QDoubleSpinBox *box = spinOf<QDoubleSpinBox>(*editor);
    QCOMPARE(box->minimum() <= value && value <= box->maximum(), shownInRange);
}

void TestVariantWidgets::editedDoubleReturnsShownValue()
{
    const auto editor = editorFor(QMetaType::Double);
    editor->setValue(150.0);
    QDoubleSpinBox *box = spinOf<QDoubleSpinBox>(*editor);
    // The default maximum of 99.99 would have cut this to 99.99; the range has grown to 150.
    QCOMPARE(box->value(), 150.0);
    QSignalSpy edited(editor.get(), &AbstractVariantWidget::edited);
    box->show();
    QTest::keyClick(box, Qt::Key_Down);
    QCOMPARE(edited.size(), 1);
    // After an edit the box's own value counts, no longer the one given: 150 less one step of 1 is
    // 149.
    QCOMPARE(editor->value().toDouble(), 149.0);
    QTest::keyClick(box, Qt::Key_Up);
    QTest::keyClick(box, Qt::Key_Up); // above the value given: the range grew only to it
    QCOMPARE(editor->value().toDouble(), 150.0);
}

void TestVariantWidgets::untouchedCompositeKeepsValues()
{
    // Each field would be changed by a plain two-decimal box from 0 to 99.99: -5 and 1000 lie
    // outside, 123.456 does both, and 0.001 would become 0.
    const QRectF rect(-5.0, 123.456, 1000.0, 0.001);
    const auto editor = editorFor(QMetaType::QRectF);
    editor->setValue(rect);
    QCOMPARE(editor->value().toRectF(), rect);

    // The components are floats and pass through fields that work with doubles, so they must come
    // back as the same floats.
    const QVector3D vector(-1.5f, 250.25f, 0.0001f);
    const auto vectorEditor = editorFor(QMetaType::QVector3D);
    vectorEditor->setValue(QVariant(vector));
    QCOMPARE(vectorEditor->value().value<QVector3D>(), vector);
}

void TestVariantWidgets::enumKeyText_data()
{
    QTest::addColumn<QString>("key");
    QTest::addColumn<QString>("text");

    // An underscore turns into a space, and words keep their case, as the small "and" in the next
    // row shows.
    QTest::newRow("underscore") << "Startup_Normal"
                                << "Startup Normal";
    QTest::newRow("words of capitals") << "GPU_and_CPU"
                                       << "GPU and CPU";
    // A space goes where a capital follows a small letter. Within a run of capitals there is none,
    // so DCB stays together.
    QTest::newRow("capital run") << "DebayerDCB"
                                 << "Debayer DCB";
    // A capital after a digit also starts a word, while digits and small letters stay joined: 3x3
    // is kept whole.
    QTest::newRow("digits stay") << "3x3Matrix"
                                 << "3x3 Matrix";
    QTest::newRow("short") << "EQ"
                           << "EQ";
    // Underscores never leave stray spaces: one at the end is dropped, and two in a row give a
    // single space.
    QTest::newRow("trailing underscore") << "Tail_"
                                         << "Tail";
    QTest::newRow("double underscore") << "A__B"
                                       << "A B";
    QTest::newRow("camel") << "OnlyAcceptConsistentMatches"
                           << "Only Accept Consistent Matches";
}

void TestVariantWidgets::enumKeyText()
{
    QFETCH(QString, key);
    QFETCH(QString, text);
    QCOMPARE(enumKeyToText(key), text);
}

void TestVariantWidgets::namedEnumItems()
{
    const auto startup = editorFor(qMetaTypeId<NamedEnum::StartupBehavior>());
    startup->setValue(QVariant::fromValue(NamedEnum::Startup_Fullscreen));
    auto *box = qobject_cast<QComboBox *>(startup->widget());
    QStringList texts;
    for (int i = 0; i < box->count(); ++i)
        texts.append(box->itemText(i));
    // These keys begin with Startup, not with the full enumeration name StartupBehavior, so
    // nothing is cut off. The last of the three is the current one, at index 2.
    QCOMPARE(texts, QStringList({"Startup Normal", "Startup Minimized", "Startup Fullscreen"}));
    QCOMPARE(box->currentIndex(), 2);

    // Keys that begin with the enumeration's name lose it.
    const auto contour = editorFor(qMetaTypeId<NamedEnum::ContourMode>());
    contour->setValue(QVariant::fromValue(NamedEnum::ContourModeOrientation));
    box = qobject_cast<QComboBox *>(contour->widget());
    QCOMPARE(box->itemText(0), QStringLiteral("Edge"));
    QCOMPARE(box->itemText(2), QStringLiteral("Edge And Orientation"));
    QCOMPARE(box->currentText(), QStringLiteral("Orientation"));

    // The prefix is removed before the words are split: RotationFormat3x3Matrix becomes 3x3Matrix
    // and then 3x3 Matrix.
    const auto rotation = editorFor(qMetaTypeId<NamedEnum::RotationFormat>());
    rotation->setValue(QVariant::fromValue(NamedEnum::RotationFormat3x3Matrix));
    QCOMPARE(qobject_cast<QComboBox *>(rotation->widget())->currentText(), QStringLiteral("3x3 Matrix"));

    // The user's choice comes back as a value of the enumeration.
    QSignalSpy edited(startup.get(), &AbstractVariantWidget::edited);
    box = qobject_cast<QComboBox *>(startup->widget());
    box->show();
    box->setFocus();
    // Up moves from index 2 to 1, which must return the enumeration value and not a plain index.
    QTest::keyClick(box, Qt::Key_Up);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(startup->value(), QVariant::fromValue(NamedEnum::Startup_Minimized));
}

void TestVariantWidgets::namedEnumIgnoresOtherTypes()
{
    const auto editor = editorFor(qMetaTypeId<NamedEnum::StartupBehavior>());
    // The list stays empty until a value of the editor's own enumeration arrives. A plain int does
    // not fill it, even though 1 could be an enumerator, and value() stays invalid.
    editor->setValue(1);
    QCOMPARE(qobject_cast<QComboBox *>(editor->widget())->count(), 0);
    QVERIFY(!editor->value().isValid());
    // A value of a different enumeration is turned away in the same way.
    editor->setValue(QVariant::fromValue(NamedEnum::DebayerDCB));
    QCOMPARE(qobject_cast<QComboBox *>(editor->widget())->count(), 0);
}

void TestVariantWidgets::urlHints()
{
    UrlWidget save;
    QString error;
    // Hints are matched without regard to case. An unknown hint is reported, but does not undo the
    // mode set by the one before it.
    save.setHints({"SAVEFILE", "bogus"}, &error);
    QCOMPARE(error, QStringLiteral("unknown hint: bogus"));
    QCOMPARE(save.mode(), UrlWidget::SaveFileMode);

    UrlWidget url;
    error.clear();
    // Only the first hint selects the mode: "dir" in second place has no effect, and the editor
    // stays in URL mode.
    url.setHints({"bogus", "dir"}, &error);
    QCOMPARE(error, QStringLiteral("unknown hint: bogus"));
    QCOMPARE(url.mode(), UrlWidget::UrlMode);

    UrlWidget directory;
    error.clear();
    directory.setHints({"dir"}, &error);
    QVERIFY(error.isEmpty());
    QCOMPARE(directory.mode(), UrlWidget::DirectoryMode);
    // In directory mode the label shows the plain path of a local file, in URL mode the complete
    // address.
    directory.setValue(QUrl::fromLocalFile(QStringLiteral("/data/stars")));
    QCOMPARE(shownLabel(directory)->text(), QStringLiteral("/data/stars"));
    url.setValue(QUrl(QStringLiteral("https://example.org/a")));
    QCOMPARE(shownLabel(url)->text(), QStringLiteral("https://example.org/a"));
}

void TestVariantWidgets::urlFileDialogs_data()
{
    QTest::addColumn<QString>("hint");
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("valueIsFolder");
    QTest::addColumn<int>("kind"); // of the file dialog
    QTest::addColumn<QString>("caption");

    // Modes and kinds travel through the table as int, which saves registering the enumerations as
    // column types. The mixed case of the hints also tests that case does not matter.
    QTest::newRow("directory from a folder")
        << "DIR" << int(UrlWidget::DirectoryMode) << true << int(FileChooser::Kind::Folder) << "Select directory";
    QTest::newRow("open file") << "OPENFILE" << int(UrlWidget::OpenFileMode) << false
                               << int(FileChooser::Kind::OpenFile) << "Select file";
    QTest::newRow("save file") << "savefile" << int(UrlWidget::SaveFileMode) << false
                               << int(FileChooser::Kind::SaveFile) << "Select save file";
}

void TestVariantWidgets::urlFileDialogs()
{
    QFETCH(QString, hint);
    QFETCH(int, mode);
    QFETCH(bool, valueIsFolder);
    QFETCH(int, kind);
    QFETCH(QString, caption);

    const QString folder = KalvorTest::sandboxRoot();
    const QString start = valueIsFolder ? folder : folder + QStringLiteral("/file.txt");
    UrlWidget editor;
    QString error;
    editor.setHints({hint}, &error);
    editor.setValue(QUrl::fromLocalFile(start));
    QCOMPARE(int(editor.mode()), mode);

    // Has to exist before the first click, so that the editor's request reaches the stub and no
    // real file dialog opens.
    KalvorTest::FileChooserStub chooser;
    QSignalSpy edited(&editor, &AbstractVariantWidget::edited);

    // No answer has been queued, which the stub treats as a cancelled dialog: neither the signal
    // nor the value may change.
    QTest::mouseClick(dialogButton(editor), Qt::LeftButton); // cancelled
    QCOMPARE(edited.size(), 0);
    QCOMPARE(editor.value().toUrl(), QUrl::fromLocalFile(start));

    const QString answer = QStringLiteral("/data/chosen");
    chooser.answerNext(answer);
    QTest::mouseClick(dialogButton(editor), Qt::LeftButton);
    QCOMPARE(edited.size(), 1);
    QCOMPARE(editor.value().toUrl(), QUrl::fromLocalFile(answer));
    QCOMPARE(shownLabel(editor)->text(), answer);
    QCOMPARE(chooser.requests().size(), 2);
    // Both clicks, the cancelled and the answered one, must have asked for the same kind of dialog
    // with the same caption and the editor's widget as parent.
    for (const KalvorTest::FileChooserStub::Asked &asked : chooser.requests()) {
        QCOMPARE(int(asked.kind), kind);
        QCOMPARE(asked.caption, caption);
        QCOMPARE(asked.parent.data(), editor.widget());
    }
    // A file value starts in the program's folder, a folder value in itself.
    QCOMPARE(chooser.requests().first().start, valueIsFolder ? folder : QCoreApplication::applicationDirPath());
}

void TestVariantWidgets::urlTypedIn_data()
{
    QTest::addColumn<QString>("typed");
    QTest::addColumn<QUrl>("url");
    // The space in the typed address comes back encoded as %20. A bare absolute path becomes a
    // file URL, although the editor is in URL mode.
    QTest::newRow("web address") << "https://example.org/a b" << QUrl(QStringLiteral("https://example.org/a%20b"));
    QTest::newRow("local path") << "/data/stars" << QUrl::fromLocalFile(QStringLiteral("/data/stars"));
}

void TestVariantWidgets::urlTypedIn()
{
    QFETCH(QString, typed);
    QFETCH(QUrl, url);

    UrlWidget editor;
    editor.setValue(QUrl(QStringLiteral("https://example.org/old")));
    QSignalSpy edited(&editor, &AbstractVariantWidget::edited);
    QString prefilled;
    // Armed before the click. The lambda stores the prefilled text first, because setTextValue()
    // replaces it; the comparison waits until the dialog has closed.
    onNextDialog<QInputDialog>([&](QInputDialog *dialog) {
        prefilled = dialog->textValue();
        dialog->setTextValue(typed);
        dialog->accept();
    });
    QTest::mouseClick(dialogButton(editor), Qt::LeftButton);
    QCOMPARE(prefilled, QStringLiteral("https://example.org/old"));
    QCOMPARE(edited.size(), 1);
    QCOMPARE(editor.value().toUrl(), url);
}

void TestVariantWidgets::colorDialog()
{
    ColorWidget editor;
    editor.setValue(QColor(Qt::red));
    QCOMPARE(shownLabel(editor)->styleSheet(), QStringLiteral("QLabel { background: #ff0000 }"));
    QSignalSpy edited(&editor, &AbstractVariantWidget::edited);

    // Rejecting must leave the red colour in place and emit nothing.
    onNextDialog<QColorDialog>([](QColorDialog *dialog) { dialog->reject(); });
    QTest::mouseClick(dialogButton(editor), Qt::LeftButton);
    QCOMPARE(edited.size(), 0);
    QCOMPARE(editor.value().value<QColor>(), QColor(Qt::red));

    QColor offered;
    onNextDialog<QColorDialog>([&](QColorDialog *dialog) {
        offered = dialog->currentColor();
        dialog->setCurrentColor(QColor(0, 128, 255, 200));
        dialog->accept();
    });
    QTest::mouseClick(dialogButton(editor), Qt::LeftButton);
    QCOMPARE(offered, QColor(Qt::red));
    QCOMPARE(edited.size(), 1);
    // The alpha of 200 is kept in the value, but the panel's style holds just red, green and blue:
    // 0, 128, 255 is #0080ff.
    QCOMPARE(editor.value().value<QColor>(), QColor(0, 128, 255, 200));
    QCOMPARE(shownLabel(editor)->styleSheet(), QStringLiteral("QLabel { background: #0080ff }"));
}

void TestVariantWidgets::compositeEditedOncePerChange()
{
    const auto editor = editorFor(QMetaType::QRectF);
    editor->setValue(QRectF(1, 2, 3, 4));
    QSignalSpy edited(editor.get(), &AbstractVariantWidget::edited);
    // findChildren() returns the fields in the order they were created: x, y, width, height.
    const QList<QDoubleSpinBox *> fields = editor->widget()->findChildren<QDoubleSpinBox *>();
    QCOMPARE(fields.size(), 4);
    editor->widget()->show();
    // Raises the width from 3 to 4 and must give one signal, not one for each of the four fields.
    QTest::keyClick(fields.at(2), Qt::Key_Up);
    QCOMPARE(edited.size(), 1);
    QTest::keyClick(fields.at(0), Qt::Key_Down);
    QCOMPARE(edited.size(), 2);
    // Lowering x from 1 to 0 moves the rectangle and leaves the width at 4; the right edge is not
    // held in place.
    QCOMPARE(editor->value().toRectF(), QRectF(0, 2, 4, 4));

    const auto point = editorFor(QMetaType::QPoint);
    point->setValue(QPoint(5, 6));
    QSignalSpy pointEdited(point.get(), &AbstractVariantWidget::edited);
    // Index 1 is y, which goes from 6 to 7 while x stays 5.
    auto *y = point->widget()->findChildren<QSpinBox *>().at(1);
    point->widget()->show();
    QTest::keyClick(y, Qt::Key_Up);
    QCOMPARE(pointEdited.size(), 1);
    QCOMPARE(point->value().toPoint(), QPoint(5, 7));
}

void TestVariantWidgets::multiPrecisionFloat()
{
    const auto editor = editorFor(qMetaTypeId<MultiPrecisionFloat>());
    auto *edit = qobject_cast<SmartLineEdit *>(editor->widget());
    QVERIFY(edit != nullptr);

    editor->setValue(2.5); // not a MultiPrecisionFloat: ignored
    QCOMPARE(edit->text(), QString());
    QVERIFY(!editor->value().value<MultiPrecisionFloat>().isValid());

    // The text keeps the trailing zero. It matters for the next step: behind 0.50 the cursor means
    // thousandths, so Up gives 0.501.
    editor->setValue(QVariant::fromValue(MultiPrecisionFloat::fromString(QStringLiteral("0.50"))));
    QCOMPARE(edit->text(), QStringLiteral("0.50"));
    QSignalSpy edited(editor.get(), &AbstractVariantWidget::edited);
    edit->show();
    edit->setFocus();
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClick(edit, Qt::Key_Up); // stepping is no typing
    QCOMPARE(edit->text(), QStringLiteral("0.501"));
    QCOMPARE(edited.size(), 0);
    // The step left the cursor before the new 1. Without End the 7 would land there and give
    // 0.5071 in place of 0.5017.
    QTest::keyClick(edit, Qt::Key_End);
    QTest::keyClicks(edit, QStringLiteral("7"));
    QCOMPARE(edited.size(), 1);
    const MultiPrecisionFloat typed = editor->value().value<MultiPrecisionFloat>();
    // The precision follows the typed text, which has four decimals.
    QCOMPARE(typed.decimals(), 4);
    QCOMPARE(typed.value(), 0.5017);
}

void TestVariantWidgets::disablingAndDestruction()
{
    auto editor = editorFor(QMetaType::QSize);
    // A QPointer turns null when the widget is deleted, so it can be checked after the editor is
    // gone.
    QPointer<QWidget> widget = editor->widget();
    editor->setEnabled(false);
    QVERIFY(!widget->isEnabled());
    editor.reset();
    QVERIFY(widget); // deleted later, not at once
    // Handles the pending deletion here and now, without the need to return to the event loop.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    QVERIFY(!widget);
}

void TestVariantWidgets::screenshot()
{
    QWidget window;
    auto *layout = new QVBoxLayout(&window);
    // Declared after the window, so the editors are destroyed first, while the window and the
    // widgets in it still exist.
    std::vector<std::unique_ptr<AbstractVariantWidget>> editors;
    const QList<QVariant> values = {QVariant(QRectF(1.5, 2, 300, 200)), QVariant(QVector4D(1, 2, 3, 4)),
                                    QVariant(QColor(Qt::darkCyan)), QVariant(QUrl::fromLocalFile("/data/stars")),
                                    QVariant::fromValue(NamedEnum::Startup_Normal)};
    for (const QVariant &value : values) {
        editors.push_back(editorFor(value.metaType().id()));
        editors.back()->setValue(value);
        // The layout makes the window the parent of the widget, while the editor object stays in
        // the vector and must outlive the checks below.
        layout->addWidget(editors.back()->widget());
    }
    window.resize(500, 220);
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    const QImage shot = window.grab().toImage();
    // The picture goes to the current working directory. The test does not check whether saving
    // worked; the checks below use the image in memory.
    shot.save(QStringLiteral("value_editors.png"));

    // All five editors show, one below the other, inside the window.
    int previousBottom = -1;
    for (const auto &editor : editors) {
        const QRect area = editor->widget()->geometry();
        QVERIFY2(editor->widget()->isVisible() && window.rect().contains(area),
                 editor->widget()->metaObject()->className());
        // Starting from -1 lets the first editor begin at the window's top row. From then on each
        // one must start below the last row of the one before, so overlaps fail.
        QVERIFY(area.top() > previousBottom);
        previousBottom = area.bottom();
    }
    // The colour editor's panel is filled with the colour, inside its sunken frame.
    const QLabel *swatch = shownLabel(*editors[2]);
    // Translates the label's position into window coordinates, which are also pixel positions in
    // the image as long as the device pixel ratio is 1.
    const QRect panel(swatch->mapTo(&window, QPoint(0, 0)), swatch->size());
    for (const QPoint &inside : {panel.center(), panel.topLeft() + QPoint(4, 4), panel.bottomRight() - QPoint(4, 4)})
        QCOMPARE(shot.pixelColor(inside), QColor(Qt::darkCyan));
    // The corner pixel belongs to the frame, and the point 8 pixels to the right lies outside the
    // panel. Neither may have the colour, which shows that the fill stays within its bounds.
    QVERIFY(shot.pixelColor(panel.topLeft()) != QColor(Qt::darkCyan));
    QVERIFY(shot.pixelColor(panel.right() + 8, panel.center().y()) != QColor(Qt::darkCyan));
}

KALVOR_TEST_MAIN(TestVariantWidgets)

#include "tst_variantwidgets.moc"
