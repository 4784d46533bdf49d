// Whose favourites a request works on. Offline the favourites are the rows of
// the one user's desktop table U_PROKT; online every user's favourites share
// the server table UT_G_UserFavorites, told apart by USERID_.
#pragma once

#include <string>

class TxQELService;
class TxQELApplicationConnection;
class TxQELDataConnection;

// True when the request's favourites live in UT_G_UserFavorites (any online
// runtime mode), false for the desktop table U_PROKT (offline).
bool FavouritesOnServer(const TxQELService& service);
// The portal user id online with the portal, else the session's user id.
std::string FavouritesUserId(TxQELService& service, const TxQELApplicationConnection& connection);

// The server table is the online mode's alone: a favourites file of the
// offline program lacks it. Readers take a file without it as one without
// favourites; a writer makes it first.
bool ServerFavouritesTableThere(const TxQELDataConnection& connection);
void MakeServerFavouritesTable(const TxQELDataConnection& connection);
