<?xml version="1.0" encoding="UTF-8"?>
<!--
  The frame all pages of the catalog share; every page template includes it
  (href="../xQELPage.xsl") and defines none of its names itself:
  - $app: the answer's application node; $lang: the page language;
  - "text": a text by key (the answer's XMLString, else the key itself);
    a template lists the keys it names that its page's service does not
    write in its processing instruction xqel-texts (after the stylesheet's
    start tag), and the front end adds their texts;
    "cell-label": a cell's data-label, its column's name for narrow layouts;
  - "page-head": the head with the one stylesheet of the catalog
    (www/css/xQEL.css);
  - "page-header": the site's header: the link back, the search box, the
    language, who is logged in with "Log out" (the session's user from the
    answer's PageStrip, else its ActualUser) or "Log in", and the navigation
    (pre-selector, sizing, engineering, favourites, basket with its count);
    online with the portal, that the user's sign-on could not be read;
  - "search-box": the catalogue's search form (the header holds it);
  - "page-footer".
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:str="http://exslt.org/strings"
    xmlns:xQEL="urn:xqel:document:1" xmlns:xqel="urn:xqel:page:1" exclude-result-prefixes="xQEL xqel str">
  <?xqel-texts ~Basket ~CatalogueTools ~Favorites ~Find ~Katalog ~Login ~Login_Hint2 ~OnlyGroup ~PagePartUnavailable ~PartNumberTypeWords ~PortalNotReached ~PreSelector ~Produkte ~SAEDimvaloTree ~SearchInCatalogue?>

  <xsl:variable name="app" select="/xQEL:Document/xQEL:ApplicationParameter"/>
  <!-- Online with the portal: baskets are the shop platform's. -->
  <xsl:variable name="onlineShop" select="/xQEL:Document/xQEL:Header/@RuntimeMode = 'OnlineWithPortal'"/>
  <!-- The basket the header counts: the platform's page where the
       installation names one, else the local basket page. -->
  <xsl:variable name="basketLink">
    <xsl:variable name="platform" select="string($app/PageStrip/@BasketURL)"/>
    <xsl:choose>
      <xsl:when test="$onlineShop and $platform != ''"><xsl:value-of select="$platform"/></xsl:when>
      <xsl:otherwise>xQEL.asp?xR=QEL3WebShopV1</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <!-- $lang is a string, not a tree fragment: templates compare it often. -->
  <xsl:variable name="langCode" select="translate(substring(/xQEL:Document/xQEL:Header/@Language, 1, 2),
                                        'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
  <xsl:variable name="lang" select="concat($langCode, substring('en', 1, 2 * ($langCode = '')))"/>
  <!-- Asked by every fixed text: decided once. -->
  <xsl:variable name="german" select="$lang = 'de'"/>
  <!-- The name of a user who logged in; empty for a guest. -->
  <xsl:variable name="actualUser" select="string($app/ActualUser/@Value)"/>

  <!-- The answer's text of a key (its XMLString's Value), else the key itself:
       the front end's function text() of the namespace urn:xqel:page:1 looks it
       up in a table of the answer's texts, from any context (also inside a
       page's reworked output). A page may call it directly:
       <xsl:value-of select="xqel:text('~Key')"/>. -->
  <xsl:template name="text">
    <xsl:param name="key"/>
    <xsl:value-of select="xqel:text($key)"/>
  </xsl:template>

  <!-- A table cell's column name, which a narrow layout shows beside the
       value (the cell's attribute data-label). -->
  <xsl:template name="cell-label">
    <xsl:param name="key"/>
    <xsl:attribute name="data-label"><xsl:call-template name="text"><xsl:with-param name="key" select="$key"/></xsl:call-template></xsl:attribute>
  </xsl:template>


  <!-- script: a script file to load (library: one it uses, loaded before it);
       refresh: an address to go on to at once;
       stylesheet: the stylesheet's address when the page may be served from
       another folder than the catalog's pages. -->
  <!-- Params here that default to '' have no select: the empty string then
       comes without an evaluation per call. -->
  <xsl:template name="page-head">
    <xsl:param name="title"/>
    <xsl:param name="script"/>
    <xsl:param name="library"/>
    <xsl:param name="refresh"/>
    <xsl:param name="stylesheet" select="'css/xQEL.css'"/>
    <head>
      <meta charset="utf-8"/>
      <meta name="viewport" content="width=device-width, initial-scale=1"/>
      <xsl:if test="$refresh != ''">
        <meta http-equiv="refresh" content="{concat('0; url=', $refresh)}"/>
      </xsl:if>
      <title><xsl:value-of select="$title"/></title>
      <link rel="stylesheet" href="{$stylesheet}"/>
      <xsl:if test="$library != ''">
        <script src="{$library}" defer="defer"></script>
      </xsl:if>
      <xsl:if test="$script != ''">
        <script src="{$script}" defer="defer"></script>
      </xsl:if>
    </head>
  </xsl:template>

  <!-- The site's navigation, the same on every page: catalogue, search,
       pre-selector, sizing, engineering, favourites, basket (with its
       count), language, and who is logged in. The strip (who, basket count)
       is the session's, written by the front end into every page's answer.
       back: the address of the link back (the catalogue when empty), with
       its text backText; loginLink: the login page's address for this page
       (the plain login page when empty); returnFields: hidden inputs that
       the logout sends along so that the login page can lead back here;
       searchQuery, searchNode: the search box's text and the node that "only
       in this group" restricts to; preselNode: the node the pre-selector
       opens on; languageLink: this page's address ending in "xL=", for the
       language switch (the main screen when empty); languageHere: true on a
       page whose address carries all it shows (the sizing pages): the switch
       leads to the address the browser shows; showUser: false on the login
       page, which shows who is logged in itself. -->
  <xsl:template name="page-header">
    <xsl:param name="back"/>
    <xsl:param name="backText"/>
    <xsl:param name="loginLink"/>
    <xsl:param name="returnFields"/>
    <xsl:param name="searchQuery"/>
    <xsl:param name="searchNode"/>
    <xsl:param name="preselNode"/>
    <xsl:param name="languageLink"/>
    <xsl:param name="languageHere" select="false()"/>
    <xsl:param name="showUser" select="true()"/>
    <xsl:variable name="strip" select="$app/PageStrip"/>
    <!-- Strings by select, not tree fragments: a fragment costs a document.
         substring(s, 1 div b) is s where b holds and '' where it does not. -->
    <xsl:variable name="user" select="string($strip/@User | $app[not($strip)]/ActualUser/@Value)"/>
    <xsl:variable name="login"
        select="concat($loginLink, substring('xQEL.asp?xR=QEL3WebLoginV1', 1 div not($loginLink != '')))"/>
    <!-- Every page shows the header: its texts are looked up in place. -->
    <header class="page-header">
      <div class="page-header-top">
        <a class="page-back">
          <xsl:attribute name="href">
            <xsl:value-of select="concat($back, substring('xQEL.asp?xR=QEL3WebMainV1', 1 div not($back != '')))"/>
          </xsl:attribute>
          <xsl:choose>
            <xsl:when test="$backText != ''"><xsl:value-of select="$backText"/></xsl:when>
            <xsl:otherwise>
              <xsl:value-of select="xqel:text('~Katalog')"/>
            </xsl:otherwise>
          </xsl:choose>
        </a>
        <xsl:call-template name="search-box">
          <xsl:with-param name="query" select="$searchQuery"/>
          <xsl:with-param name="currentNode" select="$searchNode"/>
        </xsl:call-template>
        <div class="page-user">
          <xsl:call-template name="language-switch">
            <xsl:with-param name="here" select="$languageLink"/>
            <xsl:with-param name="keepAddress" select="$languageHere"/>
          </xsl:call-template>
          <xsl:choose>
            <xsl:when test="not($showUser)"/>
            <xsl:when test="$user != ''">
              <!-- The name leads to the user's own page: settings and logout. -->
              <a class="actual-user" href="{$login}"><xsl:value-of select="$user"/></a>
              <form class="logout-form" method="post" action="xQEL.asp">
                <input type="hidden" name="xR" value="QEL3WebLoginV1"/>
                <input type="hidden" name="PageType" value="Logout"/>
                <xsl:copy-of select="$returnFields"/>
                <button type="submit" class="secondary">
                  <xsl:value-of select="xqel:text('~Login_Hint2')"/>
                </button>
              </form>
            </xsl:when>
            <xsl:otherwise>
              <a class="login-link" href="{$login}">
                <xsl:value-of select="xqel:text('~Login')"/>
              </a>
            </xsl:otherwise>
          </xsl:choose>
        </div>
      </div>
      <nav class="site-nav">
        <xsl:attribute name="aria-label">
          <xsl:value-of select="xqel:text('~CatalogueTools')"/>
        </xsl:attribute>
        <ul>
          <li>
            <a class="nav-catalogue" href="xQEL.asp?xR=QEL3WebMainV1">
              <xsl:value-of select="xqel:text('~Produkte')"/>
            </a>
          </li>
          <li>
            <a class="nav-presel">
              <xsl:attribute name="href">
                <xsl:text>xQEL.asp?xR=QEL3WebPreSelV1&amp;NodeId=</xsl:text>
                <xsl:choose>
                  <xsl:when test="$preselNode != '' and $preselNode != '0'"><xsl:value-of select="str:encode-uri($preselNode, true())"/></xsl:when>
                  <xsl:otherwise>3</xsl:otherwise>
                </xsl:choose>
              </xsl:attribute>
              <xsl:value-of select="xqel:text('~PreSelector')"/>
            </a>
          </li>
          <li>
            <a class="nav-sizing" href="xQEL.asp?xR=DVWebCategory">
              <xsl:value-of select="xqel:text('~SAEDimvaloTree')"/>
            </a>
          </li>
          <li>
            <a class="nav-engineering" href="xQEL.asp?xR=QEL3WebEngineeringOverviewV1">
              <xsl:text>Engineering</xsl:text>
            </a>
          </li>
          <li>
            <a class="nav-favourites" href="xQEL.asp?xR=QEL3WebFavoritesV1&amp;Compute=true">
              <xsl:value-of select="xqel:text('~Favorites')"/>
            </a>
          </li>
          <li>
            <a class="nav-basket" href="{$basketLink}">
              <xsl:value-of select="xqel:text('~Basket')"/>
              <xsl:if test="$strip/@Basket != '' and $strip/@Basket != '?'">
                <xsl:text> </xsl:text>
                <span class="basket-count-badge">
                  <xsl:value-of select="$strip/@Basket"/>
                </span>
              </xsl:if>
            </a>
          </li>
        </ul>
      </nav>
      <!-- Online with the portal: the user's sign-on could not be read from
           the portal, so nothing of the user's shows (prices, CAD, basket). -->
      <xsl:if test="$strip/@PortalNotReached = '1'">
        <p class="form-message error portal-not-reached" role="alert">
          <xsl:value-of select="xqel:text('~PortalNotReached')"/>
        </p>
      </xsl:if>
    </header>
  </xsl:template>

  <!-- Anyone, a guest too, may switch the session's language: one link per
       installed language but the page's own, named in that language (the
       answer's InstalledLanguages, which the front end writes into every
       page). here: the address a language id is appended to (the main screen
       when empty); keepAddress: js/language-here.js points the switch at the
       address the browser shows instead. -->
  <xsl:template name="language-switch">
    <xsl:param name="here"/>
    <xsl:param name="keepAddress" select="false()"/>
    <xsl:variable name="base" select="concat($here, substring('xQEL.asp?xR=QEL3WebMainV1&amp;xL=', 1 div not($here != '')))"/>
    <xsl:variable name="upper" select="'ABCDEFGHIJKLMNOPQRSTUVWXYZ'"/>
    <xsl:variable name="lower" select="'abcdefghijklmnopqrstuvwxyz'"/>
    <xsl:variable name="current" select="translate(/xQEL:Document/xQEL:Header/@Language, $lower, $upper)"/>
    <xsl:variable name="installed" select="$app/InstalledLanguages/Language"/>
    <xsl:choose>
      <xsl:when test="$installed">
        <xsl:for-each select="$installed[translate(@Id, $lower, $upper) != $current]">
          <xsl:variable name="code" select="translate(substring(@Id, 1, 2), $upper, $lower)"/>
          <a class="language-switch" lang="{$code}" hreflang="{$code}" href="{concat($base, str:encode-uri(@Id, true()))}"><xsl:value-of select="@Name"/></a>
        </xsl:for-each>
      </xsl:when>
      <!-- A page answered without the front end's help: the sample's two languages. -->
      <xsl:when test="$german">
        <a class="language-switch" lang="en" hreflang="en" href="{concat($base, 'ENGB')}">English</a>
      </xsl:when>
      <xsl:otherwise>
        <a class="language-switch" lang="de" hreflang="de" href="{concat($base, 'DE')}">Deutsch</a>
      </xsl:otherwise>
    </xsl:choose>
    <xsl:if test="$keepAddress"><script src="js/language-here.js" defer="defer"></script></xsl:if>
  </xsl:template>

  <!-- The catalogue's search box: a plain form that asks QEL3WebSearchV1
       (works without script). query pre-fills the field, currentNode is the
       node that "only in this group" restricts to. -->
  <xsl:template name="search-box">
    <xsl:param name="query"/>
    <xsl:param name="currentNode"/>
    <form class="search-box" role="search" method="get" action="xQEL.asp">
      <input type="hidden" name="xR" value="QEL3WebSearchV1"/>
      <label for="search-box-text" class="visually-hidden">
        <xsl:value-of select="xqel:text('~SearchInCatalogue')"/>
      </label>
      <input id="search-box-text" type="search" name="QueryString" value="{$query}" autocomplete="off">
        <xsl:attribute name="placeholder">
          <xsl:value-of select="xqel:text('~PartNumberTypeWords')"/>
        </xsl:attribute>
      </input>
      <xsl:if test="$currentNode != '' and $currentNode != '0' and $currentNode != 'N0'">
        <input type="hidden" name="CurrentNode" value="{$currentNode}"/>
        <label class="search-filter">
          <input type="checkbox" name="Filter" value="on"/>
          <xsl:text> </xsl:text>
          <xsl:value-of select="xqel:text('~OnlyGroup')"/>
        </label>
      </xsl:if>
      <button type="submit">
        <xsl:value-of select="xqel:text('~Find')"/>
      </button>
    </form>
  </xsl:template>

  <!-- A part of a frame page that could not be shown says so in its place;
       the rest of the page stands. -->
  <xsl:template name="part-failures">
    <xsl:for-each select="$app/PartFailed">
      <p class="part-failed" role="status">
        <xsl:call-template name="text"><xsl:with-param name="key" select="'~PagePartUnavailable'"/></xsl:call-template>
      </p>
    </xsl:for-each>
  </xsl:template>

  <xsl:template name="page-footer">
    <footer class="page-footer">
      <p>xQEL</p>
    </footer>
  </xsl:template>
</xsl:stylesheet>
