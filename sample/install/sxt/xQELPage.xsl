<?xml version="1.0" encoding="UTF-8"?>
<!--
  The frame all pages of the catalog share; every page template includes it
  (href="../xQELPage.xsl") and defines none of its names itself:
  - $app: the answer's application node; $lang: the page language;
  - "text": a text by key (the answer's XMLString, else the key itself);
    "say": a fixed text in English or German;
  - "page-head": the head with the one stylesheet of the catalog
    (www/css/xQEL.css);
  - "page-header": the link back, and who is logged in with "Log out" (the
    answer's ActualUser) or "Log in";
  - "page-footer".
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">

  <xsl:variable name="app" select="/xQEL:Document/xQEL:ApplicationParameter"/>
  <xsl:variable name="lang">
    <xsl:variable name="l" select="translate(substring(/xQEL:Document/xQEL:Header/@Language, 1, 2),
                                   'ABCDEFGHIJKLMNOPQRSTUVWXYZ', 'abcdefghijklmnopqrstuvwxyz')"/>
    <xsl:choose>
      <xsl:when test="$l != ''"><xsl:value-of select="$l"/></xsl:when>
      <xsl:otherwise>en</xsl:otherwise>
    </xsl:choose>
  </xsl:variable>
  <!-- The name of a user who logged in; empty for a guest. -->
  <xsl:variable name="actualUser" select="string($app/ActualUser/@Value)"/>

  <xsl:template name="text">
    <xsl:param name="key"/>
    <xsl:variable name="t" select="$app/XMLString[@Name = $key][1]/@Value"/>
    <xsl:choose>
      <xsl:when test="$t"><xsl:value-of select="$t"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$key"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <xsl:template name="say">
    <xsl:param name="en"/>
    <xsl:param name="de"/>
    <xsl:choose>
      <xsl:when test="$lang = 'de'"><xsl:value-of select="$de"/></xsl:when>
      <xsl:otherwise><xsl:value-of select="$en"/></xsl:otherwise>
    </xsl:choose>
  </xsl:template>

  <!-- script: a script file to load; refresh: an address to go on to at once;
       stylesheet: the stylesheet's address when the page may be served from
       another folder than the catalog's pages. -->
  <xsl:template name="page-head">
    <xsl:param name="title"/>
    <xsl:param name="script" select="''"/>
    <xsl:param name="refresh" select="''"/>
    <xsl:param name="stylesheet" select="'css/xQEL.css'"/>
    <head>
      <meta charset="utf-8"/>
      <meta name="viewport" content="width=device-width, initial-scale=1"/>
      <xsl:if test="$refresh != ''">
        <meta http-equiv="refresh" content="{concat('0; url=', $refresh)}"/>
      </xsl:if>
      <title><xsl:value-of select="$title"/></title>
      <link rel="stylesheet" href="{$stylesheet}"/>
      <xsl:if test="$script != ''">
        <script src="{$script}" defer="defer"></script>
      </xsl:if>
    </head>
  </xsl:template>

  <!-- back: the address of the link back (the catalogue when empty), with
       its text backText; loginLink: the login page's address for this page
       (no login or user part when empty); returnFields: hidden inputs that
       the logout sends along so that the login page can lead back here. -->
  <xsl:template name="page-header">
    <xsl:param name="back" select="''"/>
    <xsl:param name="backText" select="''"/>
    <xsl:param name="loginLink" select="''"/>
    <xsl:param name="returnFields"/>
    <header class="page-header">
      <a class="page-back">
        <xsl:attribute name="href">
          <xsl:choose>
            <xsl:when test="$back != ''"><xsl:value-of select="$back"/></xsl:when>
            <xsl:otherwise>xQEL.asp</xsl:otherwise>
          </xsl:choose>
        </xsl:attribute>
        <xsl:choose>
          <xsl:when test="$backText != ''"><xsl:value-of select="$backText"/></xsl:when>
          <xsl:otherwise>
            <xsl:call-template name="say">
              <xsl:with-param name="en">Catalogue</xsl:with-param>
              <xsl:with-param name="de">Katalog</xsl:with-param>
            </xsl:call-template>
          </xsl:otherwise>
        </xsl:choose>
      </a>
      <xsl:if test="$loginLink != ''">
        <div class="page-user">
          <xsl:choose>
            <xsl:when test="$actualUser != ''">
              <!-- The name leads to the user's own page: settings and logout. -->
              <a class="actual-user" href="{$loginLink}"><xsl:value-of select="$actualUser"/></a>
              <form class="logout-form" method="post" action="xQEL.asp">
                <input type="hidden" name="xR" value="QEL3WebLoginV1"/>
                <input type="hidden" name="PageType" value="Logout"/>
                <xsl:copy-of select="$returnFields"/>
                <button type="submit" class="secondary">
                  <xsl:call-template name="say">
                    <xsl:with-param name="en">Log out</xsl:with-param>
                    <xsl:with-param name="de">Abmelden</xsl:with-param>
                  </xsl:call-template>
                </button>
              </form>
            </xsl:when>
            <xsl:otherwise>
              <a class="login-link" href="{$loginLink}">
                <xsl:call-template name="say">
                  <xsl:with-param name="en">Log in</xsl:with-param>
                  <xsl:with-param name="de">Anmelden</xsl:with-param>
                </xsl:call-template>
              </a>
            </xsl:otherwise>
          </xsl:choose>
        </div>
      </xsl:if>
    </header>
  </xsl:template>

  <xsl:template name="page-footer">
    <footer class="page-footer">
      <p>xQEL</p>
    </footer>
  </xsl:template>
</xsl:stylesheet>
