/*
 * Runs the path, file, section and list helpers of Basics against real entries on disk.
 * initTestCase() builds three small trees once in a temporary folder, and the slots after it
 * search them without changing them, so the expected lists follow from exactly what it creates.
 * Slots that write do so under other names directly in the temporary folder. The tables work in
 * pairs: Qt Test calls a slot x once for each row that x_data() adds, and a failing row does not
 * stop the next. One slot lowers a limit of the whole process and has to restore it before it
 * ends.
 */
#include "support/TestMain.h"

#include "framework/core/BasicsFiles.h"

#include <QDir>
#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <sys/resource.h>

namespace {

// A failed mkpath() is not looked at, as it shows up in the open that follows. Empty content
// counts as success: write() returns 0, which is the size.
bool makeFile(const QString &path, const QByteArray &content = QByteArray())
{
    // Opening for writing creates the file but not its folders, so they come first.
    QDir().mkpath(QFileInfo(path).absolutePath());
    QFile file(path);
    return file.open(QIODevice::WriteOnly) && file.write(content) == content.size();
}

// Paths relative to root, for readable comparisons.
QStringList relative(const QString &root, const QFileInfoList &infos)
{
    QStringList result;
    const QDir base(root);
    // The order of infos is kept, so comparing the result checks the sorting too.
    for (const QFileInfo &info : infos)
        result << base.relativeFilePath(info.absoluteFilePath());
    return result;
}

// Reads without Basics::readFile(), so a test of a writer does not lean on the reader under test.
// The marker keeps a file that can't be opened apart from an empty one.
QByteArray contentOf(const QString &path)
{
    QFile file(path);
    return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray("<unreadable>");
}

// While it lives, no file of this process may grow (for root too): a write
// fails with EFBIG, the signal that would end the process is ignored.
class NoFileGrowth
{
public:
    NoFileGrowth()
    {
        // The signal goes first: with the limit already down, a write in between could end the
        // process.
        m_handler = std::signal(SIGXFSZ, SIG_IGN);
        // If either limit call fails, m_active stays false: the test can see it, and the
        // destructor does not restore a limit that was never changed.
        if (getrlimit(RLIMIT_FSIZE, &m_saved) != 0)
            return;
        // Only the soft limit drops to 0. The hard limit stays as it was, because a process
        // without privileges can raise the soft one again only up to that.
        rlimit none = m_saved;
        none.rlim_cur = 0;
        m_active = setrlimit(RLIMIT_FSIZE, &none) == 0;
    }
    // Undone in reverse order: the limit is back before the signal can end the process again.
    ~NoFileGrowth()
    {
        if (m_active)
            setrlimit(RLIMIT_FSIZE, &m_saved);
        std::signal(SIGXFSZ, m_handler);
    }
    // A copy would restore the limit when it dies, while the other object still counts on it.
    NoFileGrowth(const NoFileGrowth &) = delete;
    NoFileGrowth &operator=(const NoFileGrowth &) = delete;

    bool active() const { return m_active; }

private:
    rlimit m_saved{};
    void (*m_handler)(int) = SIG_DFL;
    bool m_active = false;
};

} // namespace

// Qt Test calls initTestCase() before the other slots and skips them if it fails, so they can use
// the three tree paths unchecked.
class TestBasicsFiles : public QObject
{
    Q_OBJECT

    QTemporaryDir m_dir;
    QString m_tree;  // files, a link back to the tree and a link to a sibling
    QString m_empty; // empty folders around a link back to the tree
    QString m_cycle; // folders without files, linked in a circle

    // Gives a path whether or not anything is there; several slots use names that are never
    // created.
    QString path(const QString &name) const { return m_dir.path() + '/' + name; }

private Q_SLOTS:
    void initTestCase()
    {
        QVERIFY(m_dir.isValid());
        // Links in the temporary folder's own path are resolved here. relative() compares path
        // texts, so a helper that returns resolved paths would otherwise yield results that climb
        // out with "../".
        const QString root = QFileInfo(m_dir.path()).canonicalFilePath();
        m_tree = root + "/tree";
        // x.PNG shows that the filter "*.png" ignores case. The hidden file and the file in the
        // hidden folder appear in none of the expected lists, so both must be skipped.
        for (const char *name : {"b.png", "A.png", "x.PNG", "notes.txt", ".hidden.png", "sub/c.png", "sub/deeper/d.png",
                                 "sub2/e.png", "other/g.png", ".hid/h.png"})
            QVERIFY(makeFile(m_tree + '/' + name));
        // link() takes the target first. This link leads from sub up to the tree again, so a
        // search that follows links without remembering where it was would not end.
        QVERIFY(QFile::link(m_tree, m_tree + "/sub/loop"));
        // A relative target counts from the folder that holds the link: "../sub" seen from other
        // is tree/sub.
        QVERIFY(QFile::link("../sub", m_tree + "/other/toSub"));

        m_empty = root + "/empty";
        // file.txt keeps the top from being empty; deepOnly has its file one level further down,
        // which tells a shallow look from a deep one.
        for (const char *name : {"file.txt", "deepOnly/inner/y.txt", "full/x.txt"})
            QVERIFY(makeFile(m_empty + '/' + name));
        // Three kinds of empty: a folder without entries, one that holds only an empty folder, and
        // one inside a folder that has a file.
        for (const char *name : {"empty", "onlyEmpty/inner", "full/hole"})
            QVERIFY(QDir().mkpath(m_empty + '/' + name));
        QVERIFY(QFile::link(m_empty, m_empty + "/full/back"));

        m_cycle = root + "/cycle";
        QVERIFY(QDir().mkpath(m_cycle + "/a"));
        QVERIFY(QFile::link(m_cycle, m_cycle + "/a/back"));
    }

    void findFiles_data()
    {
        // The column names and types have to match the QFETCH lines of findFiles(). Dropped
        // entries are suffixes without the dot.
        QTest::addColumn<QStringList>("filters");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("dropped");
        QTest::addColumn<QStringList>("expected");
        // other/toSub reaches sub first; sub/loop leads back to the top and is not followed.
        QTest::newRow("recursive, depth first by name")
            << QStringList{"*.png"} << QStringList{} << true << QStringList{}
            << QStringList{"A.png", "b.png", "x.PNG", "other/g.png", "sub/c.png", "sub/deeper/d.png", "sub2/e.png"};
        // The folders other, sub and sub2 are not entered, so just the three files at the top
        // remain.
        QTest::newRow("flat") << QStringList{"*.png"} << QStringList{} << false << QStringList{}
                              << QStringList{"A.png", "b.png", "x.PNG"};
        QTest::newRow("no filter") << QStringList{} << QStringList{} << false << QStringList{}
                                   << QStringList{"A.png", "b.png", "notes.txt", "x.PNG"};
        QTest::newRow("dropped suffix ignores case")
            << QStringList{} << QStringList{} << false << QStringList{"PNG"} << QStringList{"notes.txt"};
        // "sub" is compared as text, so sub2/e.png goes as well. The link other/toSub does not
        // bring the files of sub back either.
        QTest::newRow("relative exclusion is a prefix")
            << QStringList{"*.png"} << QStringList{"sub"} << true << QStringList{}
            << QStringList{"A.png", "b.png", "x.PNG", "other/g.png"};
        // Only d.png lies below sub/deeper; c.png, one level up, stays.
        QTest::newRow("nested exclusion")
            << QStringList{"*.png"} << QStringList{"sub/deeper"} << true << QStringList{}
            << QStringList{"A.png", "b.png", "x.PNG", "other/g.png", "sub/c.png", "sub2/e.png"};
    }

    void findFiles()
    {
        QFETCH(QStringList, filters);
        QFETCH(QStringList, excluded);
        QFETCH(bool, recursive);
        QFETCH(QStringList, dropped);
        QFETCH(QStringList, expected);
        QCOMPARE(relative(m_tree, Basics::findFiles(m_tree, filters, excluded, recursive, dropped)), expected);
        // The overload without exclusions must agree with an empty exclusion list.
        if (excluded.isEmpty())
            QCOMPARE(relative(m_tree, Basics::findFiles(m_tree, filters, recursive, dropped)), expected);
    }

    void findFilesAbsoluteExclusion()
    {
        // Without other, its link to sub is not walked, yet the files of sub are still found
        // through sub itself.
        const QFileInfoList found = Basics::findFiles(m_tree, {"*.png"}, {m_tree + "/other"}, true, {});
        QCOMPARE(relative(m_tree, found),
                 QStringList({"A.png", "b.png", "x.PNG", "sub/c.png", "sub/deeper/d.png", "sub2/e.png"}));
    }

    void findFilesInMissingFolder()
    {
        // A missing folder and an empty path both give an empty list. QDir takes an empty path for
        // the working folder, whose files must not turn up here.
        QVERIFY(Basics::findFiles(path("missing"), {}, true, {}).isEmpty());
        QVERIFY(Basics::findFiles(QString(), {}, false, {}).isEmpty());
    }

    void findEmptyFolders_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<QStringList>("excluded");
        QTest::addColumn<bool>("recursive");
        QTest::addColumn<QStringList>("expected");
        // onlyEmpty stands for its whole branch, so onlyEmpty/inner is not listed again. The link
        // full/back leads to the start and adds nothing.
        QTest::newRow("recursive") << "" << QStringList{} << true << QStringList{"empty", "full/hole", "onlyEmpty"};
        QTest::newRow("not recursive") << "" << QStringList{} << false << QStringList{};
        // The start folder itself is looked at, even without recursion.
        QTest::newRow("empty folder itself") << "empty" << QStringList{} << false << QStringList{"empty"};
        QTest::newRow("excluded") << "" << QStringList{"full"} << true << QStringList{"empty", "onlyEmpty"};
        QTest::newRow("missing") << "nothing" << QStringList{} << true << QStringList{};
    }

    void findEmptyFolders()
    {
        QFETCH(QString, folder);
        QFETCH(QStringList, excluded);
        QFETCH(bool, recursive);
        QFETCH(QStringList, expected);
        const QString start = folder.isEmpty() ? m_empty : m_empty + '/' + folder;
        QCOMPARE(relative(m_empty, Basics::findEmptyFolders(start, excluded, recursive)), expected);
    }

    void findEmptyFoldersInCycle()
    {
        // Folder a holds nothing but a link back to the start, so it counts as empty. The start,
        // which would read "." here, is not listed.
        QCOMPARE(relative(m_cycle, Basics::findEmptyFolders(m_cycle, {}, true)), QStringList({"a"}));
    }

    void containsFiles_data()
    {
        QTest::addColumn<QString>("folder");
        QTest::addColumn<bool>("deep");
        QTest::addColumn<bool>("expected");
        QTest::newRow("own file") << m_empty << false << true;
        // deepOnly has its file in inner, so this row and the next differ only in the deep flag.
        QTest::newRow("file below, shallow") << m_empty + "/deepOnly" << false << false;
        QTest::newRow("file below, deep") << m_empty + "/deepOnly" << true << true;
        QTest::newRow("only folders") << m_empty + "/onlyEmpty" << true << false;
        QTest::newRow("no entries") << m_empty + "/empty" << true << false;
        QTest::newRow("missing") << m_empty + "/nothing" << true << false;
        // The search has to end although a/back leads round in a circle, and the link itself must
        // not count as a file.
        QTest::newRow("cycle without files") << m_cycle << true << false;
    }

    void containsFiles()
    {
        QFETCH(QString, folder);
        QFETCH(bool, deep);
        QFETCH(bool, expected);
        QCOMPARE(Basics::containsFiles(folder, deep), expected);
    }

    void isExcluded_data()
    {
        QTest::addColumn<QString>("path");
        QTest::addColumn<QStringList>("folders");
        QTest::addColumn<bool>("expected");
        QTest::newRow("no folders") << "/data/a" << QStringList{} << false;
        QTest::newRow("inside") << "/data/a/x" << QStringList{"/other", "/data/a"} << true;
        // The comparison is by text and not by folder: "/data/ab" begins with "/data/a", so a
        // sibling is excluded too.
        QTest::newRow("text prefix") << "/data/ab" << QStringList{"/data/a"} << true;
        QTest::newRow("outside") << "/data/b" << QStringList{"/data/a"} << false;
        // Both sides are cleaned before they are compared: the path becomes /data/a/y, the folder
        // /data/a.
        QTest::newRow("cleaned") << "/data/x/../a/./y" << QStringList{"/data//a/"} << true;
        QTest::newRow("case matters") << "/Data/a" << QStringList{"/data/a"} << false;
    }

    void isExcluded()
    {
        QFETCH(QString, path);
        QFETCH(QStringList, folders);
        QFETCH(bool, expected);
        QCOMPARE(Basics::isExcluded(path, folders), expected);
    }

    void isExistingFolder()
    {
        // Only a local folder that is there counts; a file, a missing path, a web address and an
        // empty URL do not.
        QVERIFY(Basics::isExistingFolder(QUrl::fromLocalFile(m_tree)));
        QVERIFY(!Basics::isExistingFolder(QUrl::fromLocalFile(m_tree + "/b.png")));
        QVERIFY(!Basics::isExistingFolder(QUrl::fromLocalFile(m_tree + "/none")));
        QVERIFY(!Basics::isExistingFolder(QUrl("https://example.org/")));
        QVERIFY(!Basics::isExistingFolder(QUrl()));
    }

    void wholeFileRoundTrip()
    {
        const QString file = path("whole.bin");
        // The length is given because the data begins with a zero byte, where a plain C string
        // would end. The line end must come back as the same two bytes.
        const QByteArray data("\x00\x01line\r\n", 8);
        QVERIFY(Basics::writeFile(file, data));
        QCOMPARE(Basics::readFile(file), data);
        // Two bytes over eight: the old tail must be gone, not left behind the new text.
        QVERIFY(Basics::overwriteFile(file, "ab"));
        QCOMPARE(Basics::readFile(file), QByteArray("ab"));
        // Writing nothing still has to leave a file, now of size 0.
        QVERIFY(Basics::writeFile(file, QByteArray()));
        QVERIFY(QFileInfo::exists(file));
        QCOMPARE(QFileInfo(file).size(), 0);
    }

    void wholeFileErrors()
    {
        // A failed read gives empty data, and isEmpty() can't tell that from an empty file.
        QVERIFY(Basics::readFile(path("missing.bin")).isEmpty());
        QVERIFY(Basics::readFile(m_dir.path()).isEmpty());
        QVERIFY(!Basics::writeFile(path("no/such/folder/x"), "x"));
        QVERIFY(!Basics::overwriteFile(path("no/such/folder/x"), "x"));
        QVERIFY(!Basics::writeFile(m_dir.path(), "x"));
        // A file that takes the open but no byte, as a full disk does.
        const QString full = path("full.bin");
        // Lives to the end of the slot. A failing check returns early, and the destructor restores
        // the limit then too.
        const NoFileGrowth noGrowth;
        // Without the limit the two writes below would succeed, and their checks would blame the
        // wrong code.
        QVERIFY(noGrowth.active());
        QVERIFY(!Basics::writeFile(full, "x"));
        QVERIFY(!Basics::overwriteFile(full, "x"));
    }

    void readSections_data()
    {
        QTest::addColumn<QByteArray>("text");
        // Compared with keys() and values() of a QMap, so names must stand in ascending order,
        // with the texts to match.
        QTest::addColumn<QStringList>("names");
        QTest::addColumn<QStringList>("texts");
        // Text before the first header belongs to no section and is dropped; blanks and empty
        // lines around a section's text go too.
        QTest::newRow("trimmed sections") << QByteArray("junk\n[A]\n  text \n\n[B]\nline1\nline2\n")
                                          << QStringList{"A", "B"} << QStringList{"text", "line1\nline2"};
        // A dot is not allowed in a name, so "[a.b]" is an ordinary line of section A.
        QTest::newRow("no header name with a dot")
            << QByteArray("[A]\nx\n[a.b]\ny") << QStringList{"A"} << QStringList{"x\n[a.b]\ny"};
        QTest::newRow("crlf") << QByteArray("[A]\r\nx\r\ny\r\n") << QStringList{"A"} << QStringList{"x\ny"};
        QTest::newRow("later wins") << QByteArray("[A]\n1\n[A]\n2") << QStringList{"A"} << QStringList{"2"};
        QTest::newRow("blank, tab and dash")
            << QByteArray("[My sec-1\t_]\nv") << QStringList{"My sec-1\t_"} << QStringList{"v"};
        QTest::newRow("empty section") << QByteArray("[A]\n[B]\nb") << QStringList{"A", "B"} << QStringList{"", "b"};
        // A header must have its line to itself. With "x" behind the bracket there is no section
        // at all, and "y" has nowhere to go.
        QTest::newRow("text after bracket") << QByteArray("[A] x\ny") << QStringList{} << QStringList{};
        QTest::newRow("utf-8") << QByteArray("[U]\n\xc3\xa4\xe2\x82\xac") << QStringList{"U"}
                               << QStringList{QString::fromUtf8("\xc3\xa4\xe2\x82\xac")};
    }

    void readSections()
    {
        QFETCH(QByteArray, text);
        QFETCH(QStringList, names);
        QFETCH(QStringList, texts);
        const QString file = path("sections.txt");
        QVERIFY(Basics::writeFile(file, text));
        const QMap<QString, QString> sections = Basics::readSections(file);
        QCOMPARE(sections.keys(), names);
        QCOMPARE(sections.values(), texts);
    }

    void writeSectionsOrderAndRoundTrip()
    {
        const QString file = path("written.txt");
        const QMap<QString, QString> sections{{"B", "2"}, {"A", "1"}, {"C", QString::fromUtf8("x\n\xe2\x82\xac")}};
        // C is written first and only once, X has no section and is passed over, and the unnamed A
        // and B follow in key order.
        QVERIFY(Basics::writeSections(sections, file, {"C", "X", "C"}));
        QCOMPARE(contentOf(file), QByteArray("[C]\nx\n\xe2\x82\xac\n\n[A]\n1\n\n[B]\n2\n\n"));
        QCOMPARE(Basics::readSections(file), sections);
    }

    void sectionFileErrors()
    {
        // Announced before the call that logs it. The test also fails if the message does not
        // come.
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Couldn't open .*missing\\.txt"));
        QVERIFY(Basics::readSections(path("missing.txt")).isEmpty());
        QTest::ignoreMessage(QtCriticalMsg, QRegularExpression("Couldn't open .*no/folder/s\\.txt"));
        QVERIFY(!Basics::writeSections({{"A", "1"}}, path("no/folder/s.txt"), {}));
        // On Linux this device can be opened, but writes to it fail as on a full disk, so the
        // error comes after a successful open. Systems without it skip the check.
        if (QFileInfo::exists("/dev/full"))
            QVERIFY(!Basics::writeSections({{"A", "1"}}, "/dev/full", {}));
    }

    void randomFolderPath()
    {
        const QString base = m_dir.path();
        static const QRegularExpression name("^[A-Za-z0-9]{8}$");
        const QString first = Basics::randomFolderPath(base);
        const QString second = Basics::randomFolderPath(base);
        for (const QString &made : {first, second}) {
            QVERIFY(made.startsWith(base + '/'));
            QVERIFY(name.match(made.mid(base.size() + 1)).hasMatch());
            // Only a name is made, no folder, so a caller has to create it.
            QVERIFY(!QFileInfo::exists(made));
        }
        // The pattern allows 62^8 names, about 2.2e14, so two equal ones by chance are not to be
        // expected.
        QVERIFY(first != second);
    }

    void commonPrefixAndFolder_data()
    {
        QTest::addColumn<QStringList>("texts");
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QString>("folder");
        QTest::newRow("empty list") << QStringList{} << ""
                                    << "";
        // The prefix keeps its backslashes, the folder turns them into slashes.
        QTest::newRow("backslashes") << QStringList{"C:\\a\\b.txt", "C:\\a\\c.txt"} << "C:\\a\\"
                                     << "C:/a/";
        // The shared "C:/a" ends inside a folder name, so the folder is cut back to "C:/". Without
        // a slash, as in the next row, the prefix stays whole.
        QTest::newRow("cut at last slash") << QStringList{"C:/ab/x", "C:/ac/y"} << "C:/a"
                                           << "C:/";
        QTest::newRow("no slash") << QStringList{"abc", "abd"} << "ab"
                                  << "ab";
        QTest::newRow("single path") << QStringList{"C:/x"} << "C:/x"
                                     << "C:/";
        // The third text equals the first, so comparing only the two ends of the list would
        // wrongly give "abc".
        QTest::newRow("nothing in common") << QStringList{"abc", "xyz", "abc"} << ""
                                           << "";
        QTest::newRow("case matters") << QStringList{"/a/B", "/a/b"} << "/a/"
                                      << "/a/";
        QTest::newRow("root") << QStringList{"/usr/x", "/usb"} << "/us"
                              << "/";
    }

    void commonPrefixAndFolder()
    {
        QFETCH(QStringList, texts);
        QFETCH(QString, prefix);
        QFETCH(QString, folder);
        QCOMPARE(Basics::commonPrefix(texts), prefix);
        QCOMPARE(Basics::commonFolder(texts), folder);
    }

    void moveToFront_data()
    {
        QTest::addColumn<QStringList>("list");
        QTest::addColumn<QString>("text");
        QTest::addColumn<int>("maxCount");
        QTest::addColumn<QStringList>("expected");
        // Moving c to the front gives c, a, b, a; the cap of 2 leaves c, a.
        QTest::newRow("copies removed, capped") << QStringList{"a", "b", "a", "c"} << "c" << 2 << QStringList{"c", "a"};
        QTest::newRow("negative keeps all") << QStringList{"a", "b"} << "b" << -1 << QStringList{"b", "a"};
        QTest::newRow("new entry") << QStringList{"a", "b"} << "x" << 5 << QStringList{"x", "a", "b"};
        // The cap counts the moved text as well, so 0 leaves nothing.
        QTest::newRow("zero empties") << QStringList{"a"} << "a" << 0 << QStringList{};
        QTest::newRow("case matters") << QStringList{"A", "a"} << "a" << 10 << QStringList{"a", "A"};
        // Ten entries and a new one make eleven, so the oldest, "10", falls off.
        QTest::newRow("recent files") << QStringList{"1", "2", "3", "4", "5", "6", "7", "8", "9", "10"} << "new" << 10
                                      << QStringList{"new", "1", "2", "3", "4", "5", "6", "7", "8", "9"};
    }

    void moveToFront()
    {
        QFETCH(QStringList, list);
        QFETCH(QString, text);
        QFETCH(int, maxCount);
        QFETCH(QStringList, expected);
        // Changes the list in place. QFETCH made a local copy, so the row's data stays as it is.
        Basics::moveToFront(list, text, maxCount);
        QCOMPARE(list, expected);
    }
};

// The class has no header of its own for moc to read, so the code moc makes from this .cpp file is
// included below, after the class it refers to.
KALVOR_TEST_GUILESS_MAIN(TestBasicsFiles)
#include "tst_basicsfiles.moc"
