<?xml version="1.0" encoding="UTF-8"?>
<!--
  Pieces shared by the user's pages (profile settings, profile texts, portal
  login, user administration): the texts and language of the login pages,
  and a page head that works without script.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform"
    xmlns:xQEL="urn:xqel:document:1" exclude-result-prefixes="xQEL">
  <xsl:import href="../QEL3WebLoginV1/LoginCommon.xsl"/>

  <xsl:template name="head">
    <xsl:param name="title"/>
    <head>
      <meta charset="utf-8"/>
      <meta name="viewport" content="width=device-width, initial-scale=1"/>
      <title><xsl:value-of select="$title"/></title>
      <link rel="stylesheet" href="css/login.css"/>
    </head>
  </xsl:template>

  <!-- The frame of a page: doctype, head, the link back to the catalogue. -->
  <xsl:template name="page">
    <xsl:param name="title"/>
    <xsl:param name="id"/>
    <xsl:param name="wide" select="false()"/>
    <xsl:param name="content"/>
    <xsl:text disable-output-escaping="yes">&lt;!DOCTYPE html&gt;&#10;</xsl:text>
    <html lang="{$lang}">
      <xsl:call-template name="head"><xsl:with-param name="title" select="$title"/></xsl:call-template>
      <body>
        <header class="site-header">
          <a href="xQEL.asp" class="catalog-link">
            <xsl:choose>
              <xsl:when test="$app/XMLString[@Name = '~Return']">
                <xsl:call-template name="text"><xsl:with-param name="key" select="'~Return'"/></xsl:call-template>
              </xsl:when>
              <xsl:when test="$lang = 'de'">Zum Katalog</xsl:when>
              <xsl:otherwise>To the catalogue</xsl:otherwise>
            </xsl:choose>
          </a>
        </header>
        <main id="{$id}">
          <xsl:if test="$wide"><xsl:attribute name="class">wide</xsl:attribute></xsl:if>
          <h1><xsl:value-of select="$title"/></h1>
          <xsl:copy-of select="$content"/>
        </main>
      </body>
    </html>
  </xsl:template>
</xsl:stylesheet>
