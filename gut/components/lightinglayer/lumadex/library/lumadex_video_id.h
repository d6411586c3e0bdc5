#pragma once

// The video identifier: the small XML text in a video patch record that
// names a video router, its protocol and the router's properties.

#include <QList>
#include <QPair>
#include <QString>

namespace Lumadex {

class VideoId {
public:
    using Property = QPair<QString, QString>;
    using Properties = QList<Property>;

    static QString const VideohubEthernetStr;
    static QString const MatrixPro2EthernetStr;
    static QString const MatrixProEthernetStr;
    static QString const GVNativeEthernetStr;
    static QString const LightwareEthernetStr;
    static QString const KumoEthernetStr;
    static QString const KestrineStr;
    static QString const CITPStr;

    // Property names; the input label's stored text is spelt "IntputLabel".
    struct PropertyStrings {
        static QString const Inports;
        static QString const Outports;
        static QString const Offset;
        static QString const Level;
        static QString const OutputLabel;
        static QString const InputLabel;
    };

    // The identifier text of these parts; empty, with an Error, when a
    // property name is no XML name, since no reader could take it back.
    static QString ParseOut(QString const& protocol, QString const& identifier, Properties const& properties);
    // Reads the parts out of a text, appending its properties; false, with
    // the outputs untouched, for an empty or malformed text or one without
    // a root element.
    static bool Parse(QString const& text, QString& protocol, QString& identifier, Properties& properties);
    // The value of the first property of that name; a null string for none.
    static QString FindElement(Properties const& properties, QString const& name);
    // Every property of the pair's name takes the pair's value.
    static void ReplaceElement(Properties& properties, Property const& property);
};

} // namespace Lumadex
