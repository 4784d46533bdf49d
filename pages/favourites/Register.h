// Registers the favourites services with the dispatcher's entry table.
#pragma once

void RegisterFavouritesServices();
