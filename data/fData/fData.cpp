#include "data/fData/fData.h"

#include <utility>
#include <vector>

data::TDataModule1* DataModule1 = nullptr;

namespace data {

TDataModule1::TDataModule1(QObject* parent) : QObject(parent)
{
    setObjectName(QStringLiteral("DataModule1"));

    FDConnection1 = new Connection(QStringLiteral("FCONNECT"), this);
    FDConnection1->setObjectName(QStringLiteral("FDConnection1"));
    FDConnection1->SetDriverName(QStringLiteral("SQLite"));

    FDQuery1 = new QueryDataset(QStringLiteral("FDQuery1"), FDConnection1, this);
    FDQuery2 = new QueryDataset(QStringLiteral("FDQuery2"), FDConnection1, this);
    FDQuery3 = new QueryDataset(QStringLiteral("FDQuery3"), FDConnection1, this);
    FDQuery4 = new QueryDataset(QStringLiteral("FDQuery4"), FDConnection1, this);
    FDQuery5 = new QueryDataset(QStringLiteral("FDQuery5"), FDConnection1, this);
    FDQuery6 = new QueryDataset(QStringLiteral("FDQuery6"), FDConnection1, this);

    FDQuery1->SetSQL(QStringLiteral("SELECT * FROM TB0 ORDER BY GROUP1 ASC"));
    FDQuery1->SetClientOrder({QStringLiteral("GROUP1")});

    FDQuery2->SetSQL(QStringLiteral("SELECT * FROM TB1 where TB1.nmb1 = :nmb1 ORDER BY group2"));
    FDQuery2->SetMaster(FDQuery1, QStringLiteral("NMB1"), QStringLiteral("NMB1"),
                        QStringLiteral("NMB1"));
    FDQuery2->SetClientOrder({QStringLiteral("GROUP2"), QStringLiteral("NMB1")});

    FDQuery3->SetSQL(QStringLiteral("SELECT * FROM TB2 where TB2.nmb2 = :nmb2 ORDER BY group3"));
    FDQuery3->SetMaster(FDQuery2, QStringLiteral("NMB2"), QStringLiteral("NMB2"),
                        QStringLiteral("NMB2"));
    FDQuery3->SetClientOrder({QStringLiteral("GROUP3"), QStringLiteral("NMB2")});

    FDQuery4->SetSQL(
        QStringLiteral("SELECT * FROM TB4 WHERE TB4.NMB3 = :NMB3  order by AUTHOR asc\n"));
    FDQuery4->SetMaster(FDQuery3, QStringLiteral("NMB3"), QStringLiteral("NMB3"),
                        QStringLiteral("NMB3"));
    FDQuery4->SetClientOrder({QStringLiteral("NMB3")});

    FDQuery5->SetSQL(QStringLiteral("SELECT * FROM TB4 "));

    // The catalogue's tables as the user knows them, and the node each row is
    // filed under: a row is never stored under a node that does not exist.
    const QList<TableRole> roles = {
        {QStringLiteral("TB0"), QStringLiteral("раздел"), {}, {}, {}, {}},
        {QStringLiteral("TB1"), QStringLiteral("подраздел 1"), QStringLiteral("NMB1"),
         QStringLiteral("TB0"), QStringLiteral("NMB1"), QStringLiteral("раздела")},
        {QStringLiteral("TB2"), QStringLiteral("подраздел 2"), QStringLiteral("NMB2"),
         QStringLiteral("TB1"), QStringLiteral("NMB2"), QStringLiteral("подраздела 1")},
        {QStringLiteral("TB4"), QStringLiteral("афоризм"), QStringLiteral("NMB3"),
         QStringLiteral("TB2"), QStringLiteral("NMB3"), QStringLiteral("подраздела 2")},
    };
    for (QueryDataset* ds : {FDQuery1, FDQuery2, FDQuery3, FDQuery4, FDQuery5, FDQuery6})
        ds->SetTableRoles(roles);

    DataSource1 = new DataSource(QStringLiteral("DataSource1"), FDQuery1, this);
    DataSource2 = new DataSource(QStringLiteral("DataSource2"), FDQuery2, this);
    DataSource3 = new DataSource(QStringLiteral("DataSource3"), FDQuery3, this);
    DataSource4 = new DataSource(QStringLiteral("DataSource4"), FDQuery4, this);
    DataSource5 = new DataSource(QStringLiteral("DataSource5"), FDQuery5, this);
    DataSource6 = new DataSource(QStringLiteral("DataSource6"), FDQuery6, this);

    ImageList1 = new ImageList(this);
    ImageList1->setObjectName(QStringLiteral("ImageList1"));

    DataModule1 = this;
}

TDataModule1::~TDataModule1()
{
    // Datasets first, then the connection; a pending change is lost.
    FDConnection1->Close();
    if (DataModule1 == this)
        DataModule1 = nullptr;
}

void DuplicateAforizm()
{
    if (!DataModule1)
        throw DataError(QStringLiteral("DuplicateAforizm: the data module does not exist"));
    QueryDataset* ds = DataModule1->FDQuery4;

    // Every column by name but the key, which the database assigns, and the
    // node link, which the new row takes from the current node.
    const int n = ds->FieldCount();
    std::vector<std::pair<QString, QVariant>> values;
    for (int i = 0; i < n; ++i) {
        const QString name = ds->FieldNameAt(i);
        if (ds->FieldTypeAt(i) == FieldType::AutoInc ||
            name.compare(QLatin1String("NMB3"), Qt::CaseInsensitive) == 0)
            continue;
        values.emplace_back(name, ds->Fields(i).AsVariant());
    }

    ds->Insert();
    ds->Edit();
    for (const auto& [name, value] : values) {
        const int i = ds->FieldIndex(name);
        if (i >= 0)
            ds->Fields(i).SetAsVariant(value);
    }
    ds->Post();
}

} // namespace data
