#pragma once
// What the bookmark stores of the data layer use of the programs that link them. The data layer
// links below the application core, so the core fills these slots at start-up; a program that
// leaves a slot empty gets the behaviour of a build without that service.
//
// - The settings store: the stores read their configured locations ("ImportExportPaths\Firefox",
//   "...\Chrome", "...\Opera", "...\IE") through an option reader. Without one, no settings store
//   exists and only the default locations count.
// - The favorites controller and the browser synchronization (manager's build): the Opera store asks
//   for the name of the favorites' bookmarks panel folder and for the folder of the
//   synchronization snapshots ("Synch" in the data folder).
#include <QString>
#include <functional>
#include <memory>

// Reads a text option of the settings store by its key path; empty when unset.
using TBookmarkStoreOptionReader = std::function<QString(const QString& APath)>;
void SetBookmarkStoreOptionReader(TBookmarkStoreOptionReader AReader); // empty: no settings store
// The option's text, or empty when no settings store exists.
QString ReadBookmarkStoreOption(const QString& APath);
bool HasBookmarkStoreOptions();

class IFavoritesExchangeServices {
public:
    virtual ~IFavoritesExchangeServices() = default;
    // The name of the favorites' bookmarks panel folder.
    virtual QString GetBookmarkBarFolderName() = 0;
    // The folder that holds the browser synchronization's snapshots, with a trailing "/".
    virtual QString GetSynchFolder() = 0;
};
// Installs the services (the store does not take ownership); nullptr removes them.
void SetFavoritesExchangeServices(IFavoritesExchangeServices* AServices);
IFavoritesExchangeServices* FavoritesExchangeServices();
