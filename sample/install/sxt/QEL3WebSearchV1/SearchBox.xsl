<?xml version="1.0" encoding="UTF-8"?>
<!--
  The catalogue's search box: a plain form that asks QEL3WebSearchV1 (works
  without script). A page template includes it after the page frame
  (<xsl:include href="../QEL3WebSearchV1/SearchBox.xsl"/>) and calls
  "search-box" where the box belongs; query pre-fills the field, currentNode
  is the node that "only in the current group" restricts to.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="search-box">
    <xsl:param name="query" select="''"/>
    <xsl:param name="currentNode" select="''"/>
    <form class="search-box" role="search" method="get" action="xQEL.asp">
      <input type="hidden" name="xR" value="QEL3WebSearchV1"/>
      <label for="search-box-text" class="visually-hidden">
        <xsl:call-template name="say">
          <xsl:with-param name="en">Search the catalogue</xsl:with-param>
          <xsl:with-param name="de">Im Katalog suchen</xsl:with-param>
        </xsl:call-template>
      </label>
      <input id="search-box-text" type="search" name="QueryString" value="{$query}" autocomplete="off">
        <xsl:attribute name="placeholder">
          <xsl:call-template name="say">
            <xsl:with-param name="en">Part number, order code or words</xsl:with-param>
            <xsl:with-param name="de">Teilenummer, Bestellcode oder Begriffe</xsl:with-param>
          </xsl:call-template>
        </xsl:attribute>
      </input>
      <xsl:if test="$currentNode != '' and $currentNode != '0' and $currentNode != 'N0'">
        <input type="hidden" name="CurrentNode" value="{$currentNode}"/>
        <label class="search-filter">
          <input type="checkbox" name="Filter" value="on"/>
          <xsl:text> </xsl:text>
          <xsl:call-template name="say">
            <xsl:with-param name="en">only in this group</xsl:with-param>
            <xsl:with-param name="de">nur in dieser Gruppe</xsl:with-param>
          </xsl:call-template>
        </label>
      </xsl:if>
      <button type="submit">
        <xsl:call-template name="say">
          <xsl:with-param name="en">Search</xsl:with-param>
          <xsl:with-param name="de">Suchen</xsl:with-param>
        </xsl:call-template>
      </button>
    </form>
  </xsl:template>
</xsl:stylesheet>
