/*
 * Exercises the ordered name-to-value list PropertyList and the way ClassWithProperties reads,
 * sets and hashes properties through it. The list cases build small lists with listOf and compare
 * names, values and counts after an operation. The class cases use two models that override
 * opposite setters: ListModel takes whole lists and PickyModel single properties, so each shows
 * how the base class routes the other call. Every case builds its own objects, so the cases share
 * no state.
 */
#include "support/TestMain.h"

#include "framework/core/ClassWithProperties.h"

namespace {

using Entry = PropertyList::Entry;

PropertyList listOf(const QList<Entry> &entries)
{
    PropertyList list;
    for (const Entry &entry : entries)
        list << entry;
    return list;
}

// Reports fixed properties and takes them through setProperties, as derived
// models usually do.
class ListModel : public ClassWithProperties
{
public:
    PropertyList values;
    int setPropertiesCalls = 0;

    PropertyList properties() const override { return values; }
    bool setProperties(const PropertyList &list) override
    {
        // Counted per call, not per entry, so a test can tell whether the base class came through
        // here at all.
        ++setPropertiesCalls;
        for (const Entry &entry : list)
            values.insert(entry.first, entry.second);
        return true;
    }
};

// Takes properties one at a time and refuses "b".
class PickyModel : public ClassWithProperties
{
public:
    QStringList tried;

    PropertyList properties() const override { return listOf({{"a", 1}, {"b", 2}, {"c", 3}}); }
    bool setProperty(const QString &name, const QVariant &) override
    {
        // The name is noted before the answer is given, so refused names show up in the record
        // too.
        tried << name;
        return name != "b";
    }
};

} // namespace

class TestClassWithProperties : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void insertionOrderIsKept()
    {
        PropertyList list;
        list.insert("zeta", 1);
        list.insert("alpha", 2);
        list["mid"] = 3;
        // zeta already stands first, so only its value changes from 1 to 4; the entry does not
        // move behind mid.
        list.insert("zeta", 4);
        QCOMPARE(list.names(), QStringList({"zeta", "alpha", "mid"}));
        QCOMPARE(list.value("zeta"), QVariant(4));
    }

    void fromMapInKeyOrder()
    {
        // A QMap iterates in key order, so a comes first although b is written first.
        const PropertyList list(QMap<QString, QVariant>{{"b", 2}, {"a", 1}});
        QCOMPARE(list.names(), QStringList({"a", "b"}));
    }

    void indexingAppendsButValueDoesNot()
    {
        PropertyList list = listOf({{"a", 1}});
        QCOMPARE(list.value("missing"), QVariant());
        QCOMPARE(list.value("missing", 7), QVariant(7));
        // as_const selects the const operator, which returns an invalid QVariant. The size of 1
        // checked next proves that neither it nor value added an entry.
        QCOMPARE(std::as_const(list)["missing"], QVariant());
        QCOMPARE(list.size(), 1);
        // The non-const operator appends an entry with an invalid value and returns a reference to
        // it, so the later assignment of 5 lands in the list itself.
        QVariant &added = list["missing"];
        QVERIFY(!added.isValid());
        QCOMPARE(list.names(), QStringList({"a", "missing"}));
        added = 5;
        QCOMPARE(list.value("missing"), QVariant(5));
    }

    void lookupIsCaseSensitiveRemoveIsNot()
    {
        PropertyList list = listOf({{"a", 1}, {"A", 2}, {"b", 3}});
        QVERIFY(list.contains("A"));
        QVERIFY(!list.contains("B"));
        QCOMPARE(list.value("A"), QVariant(2));
        // Removal matches a as well as A, hence a count of 2, while the lookups above kept the two
        // apart.
        QCOMPARE(list.remove("A"), 2);
        QCOMPARE(list.names(), QStringList({"b"}));
        QCOMPARE(list.remove("x"), 0);
    }

    void subList_data()
    {
        QTest::addColumn<QString>("prefix");
        QTest::addColumn<QStringList>("names");
        // The group and its slash are cut off the names. Cameras/x stays out because a slash must
        // follow the prefix directly.
        QTest::newRow("group, any case") << "Camera" << QStringList({"gain", "offset"});
        // subList adds the slash itself, so this prefix would match only names that begin with
        // Camera//.
        QTest::newRow("trailing slash needs a doubled one") << "Camera/" << QStringList();
        QTest::newRow("other group") << "lens" << QStringList({"f"});
    }

    void subList()
    {
        QFETCH(QString, prefix);
        QFETCH(QStringList, names);
        const PropertyList list = listOf({{"Camera/gain", 1}, {"camera/offset", 2}, {"Cameras/x", 3}, {"Lens/f", 4}});
        const PropertyList sub = list.subList(prefix);
        QCOMPARE(sub.names(), names);
        if (prefix == "Camera")
            QCOMPARE(sub.value("offset"), QVariant(2));
    }

    void insertUnderPrefix()
    {
        const PropertyList camera = listOf({{"gain", 1}});
        PropertyList list;
        list.insert("Camera", camera);
        QCOMPARE(list.names(), QStringList({"Camera/gain"}));
        // Here a trailing slash is not doubled, unlike in subList: the name is Camera/gain again,
        // so 9 replaces 1 in place.
        list.insert("Camera/", listOf({{"gain", 9}}));
        QCOMPARE(list.names(), QStringList({"Camera/gain"}));
        QCOMPARE(list.value("Camera/gain"), QVariant(9));
    }

    void removeStartingWith()
    {
        PropertyList list = listOf({{"Camera/gain", 1}, {"camera/offset", 2}, {"Cameras/x", 3}, {"Lens/f", 4}});
        // A plain text prefix with no slash rule and no regard to case, so Cameras/x goes as well.
        QCOMPARE(list.removeStartingWith("cam"), 3);
        QCOMPARE(list.names(), QStringList({"Lens/f"}));
        QCOMPARE(list.removeStartingWith("x"), 0);
    }

    void uniteAndToMap()
    {
        PropertyList list = listOf({{"a", 1}, {"b", 2}});
        // a keeps its first place and takes the value 4; only the unknown c is appended.
        list.unite(listOf({{"c", 3}, {"a", 4}}));
        QCOMPARE(list.names(), QStringList({"a", "b", "c"}));
        QCOMPARE(list.value("a"), QVariant(4));

        // An entry appended by hand duplicates a name: the later one wins.
        list.append(Entry("b", 5));
        const QMap<QString, QVariant> map = list.toMap();
        QCOMPARE(map.size(), 3);
        QCOMPARE(map.value("b"), QVariant(5));
        // value stops at the first b, which is still 2, so list and map disagree once a name
        // occurs twice.
        QCOMPARE(list.value("b"), QVariant(2));
    }

    void baseClassHasNoProperties()
    {
        ClassWithProperties base;
        QVERIFY(base.properties().isEmpty());
        QVERIFY(!base.hasProperty("a"));
        QCOMPARE(base.property("a"), QVariant());
        QVERIFY(!base.setProperty("a", 1));
        // An empty list holds no entry that could be refused, so the result is true even without
        // properties.
        QVERIFY(base.setProperties(PropertyList()));
    }

    void setPropertyGoesThroughSetProperties()
    {
        ListModel model;
        model.values = listOf({{"gain", 1}, {"offset", 2}});
        // A name that properties() does not report is refused before setProperties is reached,
        // hence the count of 0.
        QVERIFY(!model.setProperty("missing", 3));
        QCOMPARE(model.setPropertiesCalls, 0);
        QVERIFY(model.setProperty("offset", 7));
        QCOMPARE(model.setPropertiesCalls, 1);
        QCOMPARE(model.property("offset"), QVariant(7));
        QVERIFY(model.hasProperty("gain"));
    }

    void setPropertiesTriesEveryEntry()
    {
        PickyModel model;
        // One refusal makes the whole result false, but the loop goes on: c is still tried after
        // b.
        QVERIFY(!model.setProperties(listOf({{"a", 1}, {"b", 2}, {"c", 3}})));
        QCOMPARE(model.tried, QStringList({"a", "b", "c"}));
        QVERIFY(model.setProperties(listOf({{"c", 3}})));
    }

    void hashOfPropertyText()
    {
        ListModel model;
        model.values = listOf({{"a", 1}, {"b", 2}});
        // The hashed text is name, colon and value for each entry, with nothing between entries;
        // 42 is the seed. Order matters: swapping the entries gives b:2a:1.
        QCOMPARE(model.hash(42), qHash(QByteArray("a:1b:2"), 42));
        model.values = listOf({{"b", 2}, {"a", 1}});
        QCOMPARE(model.hash(42), qHash(QByteArray("b:2a:1"), 42));
        // Name and value are non-ASCII here, and the expected bytes are their UTF-8 form, so the
        // hash must not depend on the local encoding.
        model.values = listOf({{QString::fromUtf8("\xc3\xa4"), QString::fromUtf8("\xc3\xb6")}});
        QCOMPARE(model.hash(0), qHash(QByteArray("\xc3\xa4:\xc3\xb6"), 0));
    }
};

KALVOR_TEST_GUILESS_MAIN(TestClassWithProperties)
#include "tst_classwithproperties.moc"
