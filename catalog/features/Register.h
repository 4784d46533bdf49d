// Registers the feature, stroke and pre-selector data services.
#pragma once

void RegisterCatalogFeatureServices();
