#include "lookup/LookupRegistration.h"

#include "lookup/LIAmazonMediaServer.h"
#include "lookup/LIFetchSpecification.h"
#include "lookup/LIMedia-DownloadingAndLookups.h"
#include "lookup/LIMediaDataFetcher.h"
#include "lookup/LIMediaServer.h"

namespace vl {

void registerLookupClasses()
{
    LIMediaServer::staticClassObject();
    LIAmazonMediaServer::staticClassObject();
    LIAmazonMediaXMLServer::staticClassObject();
    LIAmazonMediaXMLServer_US::staticClassObject();
    LIAmazonMediaXMLServer_UK::staticClassObject();
    LIAmazonMediaXMLServer_DE::staticClassObject();
    LIAmazonMediaXMLServer_JP::staticClassObject();
    LIAmazonMediaXMLServer_CA::staticClassObject();
    LIAmazonMediaXMLServer_FR::staticClassObject();
    LIFetchSpecification::staticClassObject();
    LIMediaDataFetcher::staticClassObject();
    // The items' lookups join the model here, once the classes exist.
    LIMediaDownloadingAndLookups::install();
}

}  // namespace vl
