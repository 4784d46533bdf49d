<?xml version="1.0" encoding="UTF-8"?>
<!--
  The choice of a part's valid strokes, for every form that asks a stroke of a
  part with a list of them (the position's configuration page, the order
  dialog): one option per stroke of the ";"-separated list, the chosen one
  selected; each value in the list's point form, each shown with the user's
  decimal mark (param "mark"). Include it (href="../QEL3WebShopV1/strokes.xsl")
  and call "stroke-options" inside the select.
-->
<xsl:stylesheet version="1.0" xmlns:xsl="http://www.w3.org/1999/XSL/Transform">
  <xsl:template name="stroke-options">
    <xsl:param name="list"/>
    <xsl:param name="chosen"/>
    <xsl:param name="mark" select="'.'"/>
    <xsl:variable name="stroke" select="normalize-space(substring-before($list, ';'))"/>
    <xsl:if test="$stroke != ''">
      <option value="{$stroke}">
        <xsl:if test="$stroke = $chosen"><xsl:attribute name="selected">selected</xsl:attribute></xsl:if>
        <xsl:value-of select="translate($stroke, '.', $mark)"/>
      </option>
    </xsl:if>
    <xsl:if test="contains(substring-after($list, ';'), ';')">
      <xsl:call-template name="stroke-options">
        <xsl:with-param name="list" select="substring-after($list, ';')"/>
        <xsl:with-param name="chosen" select="$chosen"/>
        <xsl:with-param name="mark" select="$mark"/>
      </xsl:call-template>
    </xsl:if>
  </xsl:template>
</xsl:stylesheet>
